#pragma once

namespace morvik {

// The process holds database passwords in memory, so it leaves no core dump for others to
// read and lets no other process of the user read its memory: no core file (RLIMIT_CORE 0)
// and not dumpable (which also covers a core_pattern pipe such as systemd-coredump).
void preventCoreDumps();

} // namespace morvik
