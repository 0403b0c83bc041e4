// Settings load time by file size, for many short keys and for few long values: the unscrambling key
// grows with the text and every key is checked against the others, so this shows whether loading stays
// linear in the file's length (the service reloads the file at every poll).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <string>

#include "core/ini_document.h"
#include "core/settings_file.h"

int main() {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("settings_load_bench_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string path = (folder / "dorvik").string();
  std::printf("%-18s %10s %12s\n", "values", "file size", "load [s]");
  for (std::size_t valueSize : {100u, 16u << 10}) {
  for (std::size_t size : {16u << 10, 64u << 10, 256u << 10, 1u << 20, 4u << 20}) {
    dorvik::IniDocument ini;
    std::size_t written = 0;
    for (int i = 0; written < size; ++i) {
      const std::string value(valueSize, static_cast<char>('a' + i % 26));
      ini.writeString("setup", "klic" + std::to_string(i), value);
      written += value.size() + 12;
    }
    dorvik::saveSettingsFile(ini, path);
    dorvik::IniDocument loaded;
    const auto start = std::chrono::steady_clock::now();
    dorvik::loadSettingsFile(loaded, path);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%-18s %10ju %12.3f\n", valueSize == 100 ? "100 B each" : "16 KB each",
                static_cast<std::uintmax_t>(fs::file_size(path)), took.count());
  }
  }
  fs::remove_all(folder);
  return 0;
}
