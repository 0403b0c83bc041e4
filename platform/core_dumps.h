// Keeping the programs' memory, which holds the database and mail passwords, out of crash dumps.
#pragma once

namespace dorvik::platform {

// Called first thing by every program: a crash leaves no image of the process's memory behind,
// and (on Linux) other processes of the same user cannot read that memory either. Lowering the
// limits cannot fail, so there is nothing to report.
void disableCoreDumps() noexcept;

}  // namespace dorvik::platform
