// Win32 face of adoptUserLocale: the C runtime keeps its "C" locale (see the header).
#include "platform/user_locale.h"

namespace dorvik::platform {

void adoptUserLocale() {}

}  // namespace dorvik::platform
