#pragma once

// The fixed temporary files of the writer and the reader: the meter's
// percentages, the authorisation helper's messages, and the read-back digest.
// Their names are fixed, so they are created by us, exclusively and without
// following links, before any script redirects into them: a file planted
// there by someone else stops the flash instead of being written through.

#include <string>

#include "base/result.h"

namespace kiln {

struct ScratchFiles {
  std::string pv;
  std::string err;
  std::string rbhash;
  std::string lock;  // the machine's flash lock (flash_lock.h)

  // "/tmp" gives "/tmp/brenlowe-kiln-press.pv", ".err", ".rbhash" and ".lock".
  static ScratchFiles in(const std::string& folder);
};

// The message for a file of someone else's where ours must go.
Error scratch_file_in_the_way(const std::string& path, const std::string& why);

// Removes our own earlier copy and creates the file empty (0600). Anything
// else in the way (a link, a folder, another user's file) is an error.
Status claim_scratch_file(const std::string& path);

// Empties a file claimed earlier, which must still be our own plain file.
Status empty_scratch_file(const std::string& path);

}  // namespace kiln
