// libcurl, the mail sender's and the update's transfer library: whether it can be used, and why not.
#pragma once
#include <string>

namespace dorvik::platform {

// Empty when libcurl can be used; otherwise why not, e.g. "The mail and download library
// libcurl.so.4 cannot be loaded: <the system's reason>". Here the library is loaded at the
// first call (or the first libcurl function called), so a program that never sends mail
// or downloads never loads it; on Windows it is linked in and always there.
std::string curlLibraryError();

}  // namespace dorvik::platform
