// The program's own temporary files. A save writes a new file beside its
// target under a temporary name and renames it over the target; a save that
// is killed midway (a crash, a kill, a power cut) leaves the temporary file
// behind. While a save writes, its temporary file is locked (flock), so
// whatever lies there unlocked with such a name is a leftover, and the next
// start removes it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tempfile {

// Makes a new file from `pattern` (its last six characters "XXXXXX" are
// replaced, as mkstemp does), open for writing (close-on-exec, mode 0600)
// and locked until its descriptor is closed. -1 with errno set on failure.
// Close it only after the rename, so that it is never unlocked under its
// temporary name.
int CreateLocked(std::string& pattern);

// True when `name` is `prefix`, then a middle part that `middleOk` takes,
// then the six characters a temporary name ends with (letters and digits).
bool IsTempName(std::string_view name, std::string_view prefix,
                const std::function<bool(std::string_view middle)>& middleOk);

// Removes from `folder` every leftover whose name IsTempName takes: a
// regular file (never a link, folder or device) of this user that no
// process holds locked. Returns the paths removed.
std::vector<std::string> RemoveLeftovers(const std::string& folder, std::string_view prefix,
                                         const std::function<bool(std::string_view middle)>& middleOk);

} // namespace tempfile
