// The console program's text edge: its arguments in, its lines out; UTF-8 inside the program.
#pragma once
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace dorvik::platform {

// The arguments after the program's name, as UTF-8. On Windows they come from
// the UTF-16 command line: argv holds them in the ANSI code page, which loses
// every character outside it.
std::vector<std::string> programArguments(int argc, char** argv);

enum class ConsoleChannel { output, error };

// Writes UTF-8 text to standard output or standard error so that the user reads
// it right. POSIX: unchanged. Windows: to a console as UTF-16 (WriteConsoleW);
// redirected to a file or pipe, standard output in the console's output code
// page (UTF-8 when the program has no console) and standard error in the OEM
// code page; there a line end becomes CR LF. Write failures are ignored: there
// is nobody left to tell.
void writeConsoleText(ConsoleChannel channel, std::string_view utf8);

// An output stream onto one channel. Text collects until a flush (std::endl,
// std::flush, the end of the stream), then goes out through writeConsoleText;
// a character cut by the flush waits for its remaining bytes.
class ConsoleStream : public std::ostream {
 public:
  explicit ConsoleStream(ConsoleChannel channel);
  ~ConsoleStream() override;
  ConsoleStream(const ConsoleStream&) = delete;
  ConsoleStream& operator=(const ConsoleStream&) = delete;

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(ConsoleChannel channel) : channel_(channel) {}

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    ConsoleChannel channel_;
    std::string pending_;
  };
  Buffer buffer_;
};

}  // namespace dorvik::platform
