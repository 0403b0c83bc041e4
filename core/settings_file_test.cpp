// The settings file on disk: layout, round trips, damaged and foreign files, and a second implementation.
#include "core/settings_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/nastaveni.h"
#include "core/scrambler.h"
#include "platform/error.h"
#include "platform/file_append.h"
#include "tests/common/temp_folder.h"

namespace dorvik {
namespace {

namespace fs = std::filesystem;

class SettingsFile : public ::testing::Test {
 protected:

  std::string path() const { return folder_ + "dorvik"; }
  // Writes the bytes exactly as given, with no mark and no line-break changes, to build damaged or
  // foreign files.
  void writeRaw(const std::string& bytes) const { std::ofstream(path(), std::ios::binary) << bytes; }

  // Goes through zapisnastaveni and saveSettingsFile, as the setup tool does, and returns its
  // input for comparison.
  Nastaveni save(const Nastaveni& n) const {
    IniDocument doc;
    zapisnastaveni(doc, n);
    saveSettingsFile(doc, path());
    return n;
  }
  // Seeds from dorvik.ini when present, overlays the scrambled file when present, then reads keys
  // with defaults. The result of loadSettingsFile is ignored, so a missing file leaves the seed.
  Nastaveni load() const {
    IniDocument doc = createSettingsDocument(folder_);
    loadSettingsFile(doc, path());
    return prectinastaveni(doc);
  }

  // The values stress the format: a comma followed by a blank, ';', '=', quotes, '~' at the top of
  // the shifted range, Czech letters, a four-byte character, and a password longer than two
  // 32-character key blocks.
  static Nastaveni sample() {
    Nastaveni n;
    n.serverportle = "srv.example.test, 1450";
    n.jmenole = "agent";
    n.heslole = "p@ss;w=rd~\"'";
    n.databazecb = "vorlak db";
    n.osobale = "Servis Novák – Příliš žluťoučký kůň \xF0\x9F\x94\xA7";
    n.smtpjmenole = "mailer";
    n.smtpheslole = std::string(70, 'x') + "konec";
    n.smtpfromle = "servis@example.test";
    n.smtpserverle = "smtp.example.test";
    n.subjektle = "Zkouška";
    n.smtpportle = "465";
    n.chatusercb = "Jiří";
    n.dvscse = 90;
    return n;
  }

  testing::TempFolder temp_;
  const std::string folder_ = temp_.path();
};

// The key order, the blank line after each section and the CR LF breaks are what zapisnastaveni
// produces for the defaults. The file must be the mark plus that text scrambled.
TEST_F(SettingsFile, SavedBytesAreBomPlusScrambledLayout) {
  save(Nastaveni{});
  const std::string expectedPlain =
      "[con]\r\nserverportle=localhost,1433\r\njmenole=sa\r\nheslole=\r\ndatabazecb=\r\n\r\n"
      "[mail]\r\nosobale=\r\nsmtpjmenole=\r\nsmtpheslole=\r\nsmtpfromle=\r\nsmtpserverle=\r\nsubjektle=\r\n"
      "smtpportle=\r\n\r\n"
      "[setup]\r\nchatusercb=\r\ndvscse=60\r\n\r\n";
  EXPECT_EQ(platform::readWholeFile(path()), "\xEF\xBB\xBF" + sifruj(expectedPlain, kPassPhrase, true));
  // Only the permission bits are compared; the mask removes the file-type bits.
  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds passwords";
}

TEST_F(SettingsFile, RoundTripKeepsEveryValue) {
  const Nastaveni n = save(sample());
  EXPECT_EQ(load(), n);
}

// Blanks around a value do not survive the round trip; only the inner text is read back.
TEST_F(SettingsFile, BlanksAroundValuesAreLost) {
  Nastaveni n;
  n.heslole = " heslo ";
  save(n);
  EXPECT_EQ(load().heslole, "heslo");
}

// Scrambling leaves CR LF unshifted, so the saved file's breaks can be rewritten directly, and
// each variant must load the same values.
TEST_F(SettingsFile, ChangedLineBreaksStillLoad) {
  const Nastaveni n = save(sample());
  const std::string saved = platform::readWholeFile(path());
  // Replaces every CR LF with `with`; when `dropLast` is set it also removes the final break.
  auto replaced = [&](const std::string& with, bool dropLast) {
    std::string out;
    for (size_t i = 0; i < saved.size(); ++i) {
      if (saved.compare(i, 2, "\r\n") == 0) {
        out += with;
        ++i;
      } else {
        out += saved[i];
      }
    }
    if (dropLast) out.resize(out.size() - with.size());
    return out;
  };
  // The variants are LF, CR, CR LF without the final break, and LF without the final break.
  for (const auto& [with, dropLast] : {std::pair{"\n", false}, {"\r", false}, {"\r\n", true}, {"\n", true}}) {
    writeRaw(replaced(with, dropLast));
    EXPECT_EQ(load(), n) << "line break " << (with[0] == '\n' ? "LF" : "CR/CRLF") << (dropLast ? " without final" : "");
  }
}

// A file without a mark decodes through the ANSI code page; one starting with FF FE decodes as
// little-endian UTF-16.
TEST_F(SettingsFile, FilesInOtherEncodings) {
  const std::string plain = "[mail]\r\nosobale=Jiří Novák\r\n";
  const std::string scrambled = sifruj(plain, kPassPhrase, true);
  // Without a byte-order mark the file is Windows-1250; the Czech letters are not shifted, so swap their bytes.
  std::string ansi = scrambled;
  // Each of the three letters occurs once in "Jiří Novák", so replacing the first occurrence found
  // converts the whole value.
  for (const auto& [utf8, cp1250] : {std::pair{"ř", "\xF8"}, {"í", "\xED"}, {"á", "\xE1"}}) {
    ansi.replace(ansi.find(utf8), std::string(utf8).size(), cp1250);
  }
  writeRaw(ansi);
  EXPECT_EQ(load().osobale, "Jiří Novák");

  std::string utf16 = "\xFF\xFE";
  const std::u16string scrambled16 = [&] {
    std::u16string out;
    // Re-encode the scrambled UTF-8 text as UTF-16LE by hand for the ASCII part and the three letters.
    for (size_t i = 0; i < scrambled.size();) {
      const auto c = static_cast<unsigned char>(scrambled[i]);
      if (c < 0x80) {
        out.push_back(c);
        ++i;
      } else {
        out.push_back(static_cast<char16_t>(((c & 0x1F) << 6) | (scrambled[i + 1] & 0x3F)));
        i += 2;
      }
    }
    return out;
  }();
  // Each unit is written low byte first, matching the FF FE mark.
  for (char16_t u : scrambled16) {
    utf16.push_back(static_cast<char>(u & 0xFF));
    utf16.push_back(static_cast<char>(u >> 8));
  }
  writeRaw(utf16);
  EXPECT_EQ(load().osobale, "Jiří Novák");
}

// Unlike nactinastavenisouboru, loadSettingsFile accepts any file it can read. An empty file, or
// one scrambled with another phrase, yields no keys, so every value is its default; garbled bytes
// need only not throw.
TEST_F(SettingsFile, EmptyForeignOrGarbledFilesGiveDefaults) {
  const Nastaveni defaults;
  writeRaw("");
  EXPECT_EQ(load(), defaults) << "empty file";

  IniDocument doc;
  zapisnastaveni(doc, sample());
  writeRaw("\xEF\xBB\xBF" + sifruj(doc.text(), "Another#Phr1", true));
  EXPECT_EQ(load(), defaults) << "scrambled with another phrase";

  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>((i * 7919 + 13) % 256));
  writeRaw(garbage);
  EXPECT_NO_THROW(load()) << "garbled bytes";
}

// Reading a folder fails in readRegularFile, and loadSettingsFile passes the FileError on
// unchanged.
TEST_F(SettingsFile, UnreadableFileReachesTheCaller) {
  fs::create_directory(path());  // a folder where the file should be cannot be read, even by root
  EXPECT_THROW(load(), FileError);
}

// Each case writes its bytes, expects a SettingsFileError, checks the start of the message with
// the reason and the fixed closing text, and confirms the earlier document content survived.
TEST_F(SettingsFile, ProgramsWithoutAPersonRefuseAFileThatHoldsNoCompleteSettings) {
  IniDocument doc;
  zapisnastaveni(doc, sample());
  const std::string plain = doc.text();
  const std::string saved = "\xEF\xBB\xBF" + sifruj(plain, kPassPhrase, true);
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>((i * 7919 + 13) % 256));
  struct Case {
    const char* name;
    std::string bytes;
    const char* why;
  };
  // "cut short" keeps the 3-byte mark and the scrambled [con] section; those values are ASCII, so
  // offsets in the plain and scrambled text match. The "too large" reason begins right after the
  // file-name prefix that refuse strips.
  const Case cases[] = {
      {"empty", "", "soubor je prázdný (0 bajtů)"},
      {"garbage", garbage, "ani po dešifrování v něm není žádné nastavení"},
      {"another phrase", "\xEF\xBB\xBF" + sifruj(plain, "Another#Phr1", true),
       "ani po dešifrování v něm není žádné nastavení"},
      {"not scrambled", plain, "soubor není zašifrovaný"},
      {"cut short", saved.substr(0, 3 + plain.find("[mail]")),
       "soubor je neúplný, chybí v něm [mail] osobale, [mail] smtpjmenole, [mail] smtpheslole, [mail] smtpfromle, "
       "[mail] smtpserverle, [mail] subjektle, [mail] smtpportle, [setup] chatusercb, [setup] dvscse "
       "(zřejmě byl při ukládání useknut)"},
      {"too large", saved + std::string(kLargestSettingsFile, '\n'), "je příliš velký"},
  };
  for (const Case& c : cases) {
    writeRaw(c.bytes);
    IniDocument before;
    before.setText("[con]\r\njmenole=previous\r\n");
    try {
      nactinastavenisouboru(before, path());
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const SettingsFileError& e) {
      const std::string text = e.what();
      EXPECT_EQ(text.rfind("Soubor nastavení \"" + path() + "\" nelze použít: " + c.why, 0), 0u) << c.name << ": " << text;
      EXPECT_NE(text.find(". Úloha ani připojení k databázi se bez platného nastavení neprovede; uložte nastavení "
                          "znovu v programu dorvik."),
                std::string::npos)
          << c.name << ": " << text;
    }
    // nactinastavenisouboru assigns only after every check has passed, so a refused file changes
    // nothing.
    EXPECT_EQ(before.value("con", "jmenole"), "previous") << c.name << ": nothing of the file is taken";
  }

  fs::remove(path());
  // Both readers must reject the FIFO as a non-regular file rather than block on it.
  ASSERT_EQ(::mkfifo(path().c_str(), 0600), 0);  // no writer: reading it would wait for ever
  IniDocument fifo;
  EXPECT_THROW(nactinastavenisouboru(fifo, path()), SettingsFileError);
  EXPECT_THROW(loadSettingsFile(fifo, path()), FileError) << "the setup tool does not hang on it either";
  fs::remove(path());

  // A missing file returns false without throwing, and a whole saved file loads back as the
  // sample.
  IniDocument missing;
  EXPECT_FALSE(nactinastavenisouboru(missing, path())) << "a first start has no file yet";
  writeRaw(saved);
  IniDocument whole;
  EXPECT_TRUE(nactinastavenisouboru(whole, path()));
  EXPECT_EQ(prectinastaveni(whole), sample());
}

// dorvik.ini is read as plain text; once the scrambled file exists, its values override the seed
// for the same keys.
TEST_F(SettingsFile, PlainIniSeedsTheSettingsUntilTheScrambledFileReplacesThem) {
  std::ofstream(folder_ + "dorvik.ini") << "[con]\r\njmenole=fromplain\r\n[setup]\r\ndvscse=45\r\n";
  EXPECT_EQ(load().jmenole, "fromplain");
  EXPECT_EQ(load().dvscse, 45);
  Nastaveni n;
  n.jmenole = "fromfile";
  save(n);
  EXPECT_EQ(load().jmenole, "fromfile");
}

TEST_F(SettingsFile, MissingFileLeavesTheDocumentAlone) {
  IniDocument doc;
  doc.setText("[con]\r\njmenole=previous\r\n");
  // Without a file, loadSettingsFile returns false and leaves the document's content as it was.
  EXPECT_FALSE(loadSettingsFile(doc, path()));
  EXPECT_EQ(doc.value("con", "jmenole"), "previous");
}

// The other implementation lives in core/testdata/settings_reference.py and
// is run with Debian's Python.
std::string runReference(const std::string& arguments) {
  // Runs the script through the shell and returns its standard output. A failed popen gives an
  // empty string, and a non-zero exit status fails the test. DORVIK_SOURCE_DIR is a string literal
  // joined at compile time.
  const std::string command =
      "/usr/bin/python3 " DORVIK_SOURCE_DIR "/core/testdata/settings_reference.py " + arguments;
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return out;
}

// The script writes a file this code loads, then reads a file this code saved and prints it as
// JSON. The values include a comma with a blank, non-ASCII text, a surrogate pair that must arrive
// as four UTF-8 bytes, a long password and a hexadecimal integer.
TEST_F(SettingsFile, InteroperatesWithASecondImplementation) {
  runReference("write " + path() +
               " '{\"con\": {\"serverportle\": \"db, 1450\", \"heslole\": \"tajné\"}, "
               "\"mail\": {\"osobale\": \"Dílna \\ud83d\\udd27 Novák\", \"smtpheslole\": \"" +
               std::string(80, 'q') + "\"}, \"setup\": {\"dvscse\": \"0x5A\"}}'");
  const Nastaveni loaded = load();
  EXPECT_EQ(loaded.serverportle, "db, 1450");
  EXPECT_EQ(loaded.heslole, "tajné");
  EXPECT_EQ(loaded.osobale, "Dílna \xF0\x9F\x94\xA7 Novák");
  EXPECT_EQ(loaded.smtpheslole, std::string(80, 'q'));
  EXPECT_EQ(loaded.dvscse, 90) << "hexadecimal with 0x";
  // The script did not write jmenole, so it reads as its default.
  EXPECT_EQ(loaded.jmenole, "sa") << "absent key reads as its default";

  save(sample());
  const std::string json = runReference("read " + path());
  EXPECT_NE(json.find("\"osobale\": \"Servis Novák – Příliš žluťoučký kůň \xF0\x9F\x94\xA7\""), std::string::npos) << json;
  // In the JSON output the password's double quote appears escaped as \".
  EXPECT_NE(json.find("\"heslole\": \"p@ss;w=rd~\\\"'\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"dvscse\": \"90\""), std::string::npos) << json;
}

}  // namespace
}  // namespace dorvik
