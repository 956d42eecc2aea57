#pragma once

// Files and folders a process of ours leaves only when it dies without
// cleaning up. Their names carry the maker's process id, so the next start
// can tell them from the work of a process still running.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace kiln {

// The process id written right after `prefix` at the start of `name`
// ("blos-kiln-" and "blos-kiln-4242-…" give 4242).
std::optional<pid_t> pid_after_prefix(std::string_view name, std::string_view prefix);

// True when `path` belongs to this user and the process `maker` has ended:
// no process has that id now, or the one that has it started after `path`
// last changed (the id was reused). A link or anything unreadable is left
// alone.
bool left_by_dead_process(const std::string& path, pid_t maker);

}  // namespace kiln
