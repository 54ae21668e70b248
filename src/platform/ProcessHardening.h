#pragma once

// Keeps the process's memory, which holds the open vault, out of reach of other processes of the same user and
// out of core files: no ptrace attach or /proc/<pid>/mem read by them, no core dump.
namespace ProcessHardening {

// Non-dumpable (PR_SET_DUMPABLE 0) and a core-file limit of 0. Returns false when a step failed.
bool apply();

} // namespace ProcessHardening
