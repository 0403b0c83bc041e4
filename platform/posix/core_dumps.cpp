// POSIX face of disableCoreDumps(): not dumpable (prctl) and a core size limit of 0.
#include "platform/core_dumps.h"

#include <sys/resource.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace dorvik::platform {

void disableCoreDumps() noexcept {
#ifdef __linux__
  // Not dumpable: no core, not even through a core_pattern pipe (systemd-coredump) that ignores
  // the limit, and no ptrace or /proc/<pid>/mem for processes of the same user. /proc/self stays
  // readable to the process itself (programFolder() reads /proc/self/exe).
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
  // Also for the systems without that flag, and inherited by whatever the program starts.
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

}  // namespace dorvik::platform
