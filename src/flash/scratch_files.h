#pragma once

// The fixed temporary files of the writer and the reader: the meter's
// percentages, the authorisation helper's messages, and the read-back digest.
// They live in a folder private to the user, so no other user can see them
// or block a flash by creating their names first. They are still created by
// us, exclusively and without following links, before any script redirects
// into them.

#include <optional>
#include <string>

#include "base/result.h"

namespace kiln {

struct ScratchFiles {
  std::string pv;
  std::string err;
  std::string rbhash;
  std::string lock;  // this user's flash lock (flash_lock.h)

  // "/run/user/1000/kilnpress" gives ".../brenlowe-kiln-press.pv", ".err",
  // ".rbhash" and ".lock".
  static ScratchFiles in(const std::string& folder);
};

// This user's folder for them: "kilnpress" in the session's runtime folder
// ($XDG_RUNTIME_DIR, private to the user), else "kilnpress-{uid}" in the
// temporary folder. It is created 0700 and must be ours, 0700 and no link;
// where someone else put that name first, a fresh folder of ours is made
// instead, so no user can block another's flash.
Result<std::string> private_scratch_folder(const std::optional<std::string>& runtime_dir, const std::string& temp_dir);

// The message for a file of someone else's where ours must go.
Error scratch_file_in_the_way(const std::string& path, const std::string& why);

// Removes our own earlier copy and creates the file empty (0600). Anything
// else in the way (a link, a folder, another user's file) is an error.
Status claim_scratch_file(const std::string& path);

// Empties a file claimed earlier, which must still be our own plain file.
Status empty_scratch_file(const std::string& path);

}  // namespace kiln
