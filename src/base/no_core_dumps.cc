/*
 * Turns off dumpability and sets both core size limits to zero.
 */
#include "base/no_core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace kiln {

void forbid_core_dumps() {
  ::prctl(PR_SET_DUMPABLE, 0);
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

}  // namespace kiln
