// Whether the program runs with the rights that managing the service needs.
#pragma once

namespace dorvik::platform {

// Win32: the calling thread's effective token is a member of the local
// Administrators group (with user account control, only an elevated one is);
// a SID that cannot be built throws OsError, a failed membership test gives
// false. POSIX: the effective user is root, who alone may manage the systemd unit.
bool hasAdministratorRights();

// How a user gives a program those rights: Win32 starts it elevated (from its
// icon, "run as administrator"); POSIX starts it as root (sudo, pkexec).
enum class RightsElevation { runAsAdministrator, rootUser };
#ifdef _WIN32
inline constexpr RightsElevation kRightsElevation = RightsElevation::runAsAdministrator;
#else
inline constexpr RightsElevation kRightsElevation = RightsElevation::rootUser;
#endif

}  // namespace dorvik::platform
