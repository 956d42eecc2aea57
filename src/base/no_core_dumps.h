#pragma once

// The program holds disk passphrases, Wi-Fi passwords and private keys in
// memory: a crash must not write them to a core file, and no other process
// of the user may read our memory.

namespace kiln {

// Not dumpable (no core file, no ptrace or /proc/…/mem by the same user),
// and a core size limit of zero, which the programs we start inherit.
void forbid_core_dumps();

}  // namespace kiln
