// Czech for the English messages of the shared libraries (numbers, downloads) that the setup tool shows to an admin.
#pragma once
#include <string>

#include <QString>

namespace dorvik::setup {

// The message in Czech when it is one of the known English ones (a text that is no whole
// number, a failed connection or download, an HTTP error, a limit), with its details kept;
// any other message as it is.
QString ceskazprava(const std::string& zprava);

}  // namespace dorvik::setup
