// Appending to shared text files (the run and service logs) from several processes at once.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace dorvik::platform {

// Appends `bytes` to the file at `path`, creating it when missing (on POSIX readable by its owner
// and the group adm, or by its owner alone where it cannot go to adm). Concurrent
// appends from other processes never interleave with this one: each call's
// bytes arrive whole and contiguous. Throws FileError on failure.
void appendToFile(const std::string& path, std::string_view bytes);

// Reads a whole file; throws FileError naming the file on failure.
std::string readWholeFile(const std::string& path);

// Reads a whole input file that a person or another program may have replaced
// by anything: throws FileError naming the file, before reading any of it,
// when it is no regular file (a folder, a FIFO, a device) or holds more than
// `limit` bytes. A FIFO is never waited on, and memory stays within `limit`.
std::string readRegularFile(const std::string& path, std::size_t limit);

bool fileExists(const std::string& path);

}  // namespace dorvik::platform
