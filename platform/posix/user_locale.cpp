// POSIX face of adoptUserLocale: setlocale from the environment.
#include "platform/user_locale.h"

#include <clocale>

namespace dorvik::platform {

void adoptUserLocale() { std::setlocale(LC_ALL, ""); }

}  // namespace dorvik::platform
