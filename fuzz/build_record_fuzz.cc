// A build record beside an image, read the way the catalog decides the
// image's expected digest.

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "catalog/catalog.h"
#include "fuzz/must.h"
#include "fuzz/scratch_folder.h"

using kiln::fuzz::must;

namespace {

// The image's name only; each run's record is written beside it in the same folder.
constexpr const char* kImage = "installer.iso";

// The image beside the record, empty: only its name counts.
struct ImageFolder : kiln::fuzz::ScratchFolder {
  // O_EXCL succeeds because ScratchFolder has just made the folder, and the static folder means
  // this runs once per process.
  ImageFolder() {
    const int fd = ::open((path + "/" + kImage).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    must(fd >= 0, "the image file can be made");
    ::close(fd);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Made once and reused: the empty image stays, and only the record file is rewritten on each
  // run.
  static ImageFolder folder;
  const std::string record = folder.path + "/build-record-fuzz.json";
  // O_TRUNC drops an earlier, longer input, so the record holds exactly this run's bytes.
  const int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  must(fd >= 0 && ::write(fd, data, size) == static_cast<ssize_t>(size) && ::close(fd) == 0, "the record is written");

  // Only the image's path is passed; the checks below hold for whatever expected_for makes of the
  // record beside it.
  const auto expected = kiln::expected_for(folder.path + "/" + kImage);
  must(expected.expected_sha256.has_value() == expected.sha_source.has_value(),
       "a digest and its source come together");
  if (expected.expected_sha256) {
    must(*expected.sha_source == "build record", "the only source here is the build record");
    must(expected.expected_sha256->size() == 64, "a digest is 64 characters");
    // This rules out upper-case letters only; other characters are not checked here.
    for (const char c : *expected.expected_sha256) must(c < 'A' || c > 'Z', "a digest is lower case");
  } else {
    // With no digest there must be no version either.
    must(!expected.iso_version.has_value(), "no version without a digest");
  }
  // A version may be present with a digest, but never in a "v1.2" form.
  if (expected.iso_version) must(!expected.iso_version->starts_with('v'), "a version has no leading v");
  return 0;
}
