// The C runtime's locale of a program that follows the user's regional settings.
#pragma once

namespace dorvik::platform {

// POSIX: the user's locale from the environment (LC_ALL, LC_TIME, ...), from
// which local_time.h reads the regional date, time and number formats.
// Windows: nothing. Those formats come from the Windows API, and a code-page
// locale of the C runtime would classify and case-fold UTF-8 text byte by byte
// as code-page characters.
void adoptUserLocale();

}  // namespace dorvik::platform
