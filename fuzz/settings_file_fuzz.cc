// The settings file as the settings view reads it: any bytes give settings
// that are written back and read again unchanged.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "fuzz/must.h"
#include "fuzz/scratch_folder.h"
#include "settings/settings_store.h"
#include "tests/support/memory_secret_store.h"

using kiln::fuzz::must;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Two folders: the fuzzed file lives in one and the re-stored copy in the other, so storing
  // never overwrites the input under test.
  static kiln::fuzz::ScratchFolder home;
  static kiln::fuzz::ScratchFolder copy;
  const std::string file = kiln::settings_path(home.path);
  // Creates any folders between HOME and the settings file, since the file may sit below HOME.
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  // O_TRUNC so no bytes of an earlier, longer input remain.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  must(fd >= 0 && ::write(fd, data, size) == static_cast<ssize_t>(size) && ::close(fd) == 0, "the file is written");

  // An empty secret store: only the file's bytes vary.
  kiln::testing::MemorySecretStore secrets;
  const auto seen = kiln::view(home.path, secrets);
  // Reading must leave the file byte for byte as written.
  must(kiln::fuzz::file_bytes(file) == std::string(reinterpret_cast<const char*>(data), size),
       "reading the settings leaves the file alone");
  // Whatever mode the bytes hold, the view gives exactly "attended" or "unattended".
  must(seen.prefs.mode == "attended" || seen.prefs.mode == "unattended", "the mode is normalised");
  must(static_cast<bool>(kiln::store_prefs(copy.path, seen.prefs)), "settings that were read can be stored");
  // Storing what was read and reading it back gives equal prefs, a fixed point after one
  // normalisation.
  must(kiln::view(copy.path, secrets).prefs == seen.prefs, "stored settings read back unchanged");
  return 0;
}
