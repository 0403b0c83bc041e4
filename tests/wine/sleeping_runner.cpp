// sleeping_runner.exe: stands in for uloha.exe in the Wine service test; notes the task it was handed, then runs
// for a minute, longer than a stop may wait for it.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

int wmain() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  const std::filesystem::path folder = std::filesystem::path(std::wstring(path, n)).parent_path();
  std::stringstream id;
  id << std::ifstream(folder / "paramsc").rdbuf();
  std::ofstream(folder / "runs.txt", std::ios::app | std::ios::binary) << "start " << id.str() << "\n";
  Sleep(60000);
  return 0;
}
