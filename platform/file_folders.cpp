// The layout beside the executables, which every platform's rule starts from.
#include "platform/program_folder.h"

namespace dorvik::platform {

FileFolders besideTheProgram(Program program, const std::string& ownFolder) {
  const std::string sep(1, pathSeparator());
  if (program == Program::service) {
    // Unnormalised, as the service has always named them ("<own folder>../dorvik").
    const std::string setup = ownFolder + ".." + sep;
    return {setup, setup, setup, setup, ownFolder, ownFolder};
  }
  const std::string service = ownFolder + "dvsc" + sep;
  return {ownFolder, ownFolder, ownFolder, ownFolder, service, service};
}

FileFolders fileFolders(Program program) { return fileFolders(program, programFolder()); }

}  // namespace dorvik::platform
