#include "catalog/release_download.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "base/files.h"
#include "base/human.h"
#include "base/text.h"
#include "catalog/catalog.h"
#include "catalog/image_tools.h"
#include "catalog/release_manifest.h"
#include "catalog/release_signature.h"
#include "platform/process.h"

namespace kiln {
namespace {

// Nothing is read from curl: its output goes to a file, its errors to ours.
ProcessOptions curl_options() {
  ProcessOptions options;
  options.out = Output::kDiscard;
  options.err = Output::kInherit;
  return options;
}

std::vector<std::string> curl_argv(const Tools& tools) {
  return {tools.curl, "--fail", "--silent", "--show-error", "--location", "--retry", "3", "--connect-timeout", "15"};
}

Error download_failed(const ExitStatus& status) {
  return fail("approved image download failed (HTTP/curl status " + status.describe() + ")");
}

struct CachePaths {
  std::string manifest_part, signature_part, image_part;
  std::string manifest, signature, image;

  CachePaths(const std::string& folder, const std::string& file)
      : manifest_part(join_path(folder, file + ".manifest.json.part")),
        signature_part(join_path(folder, file + ".manifest.json.sig.part")),
        image_part(join_path(folder, file + ".part")),
        manifest(join_path(folder, file + ".manifest.json")),
        signature(join_path(folder, file + ".manifest.json.sig")),
        image(join_path(folder, file)) {}
};

// Two downloads of one image would append to the same part file. The lock is
// held on the part file itself, by this process only (curl does not inherit
// it), for the whole download.
class PartFileLock {
 public:
  static Result<PartFileLock> take(const std::string& path, const std::string& title) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return fail("could not open the image part file: " + errno_text(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) return fail(title + " is already being downloaded; wait for that download to finish.");
      return fail("could not lock the image part file: " + errno_text(error));
    }
    return PartFileLock(fd);
  }
  PartFileLock(PartFileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  PartFileLock& operator=(PartFileLock&&) = delete;
  ~PartFileLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  explicit PartFileLock(int fd) : fd_(fd) {}
  int fd_;
};

// The part file's size; 0 when it cannot be read.
std::uint64_t size_or_zero(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

std::uint8_t percent_of(std::uint64_t done, std::uint64_t total) {
  std::uint64_t scaled;
  if (__builtin_mul_overflow(done, std::uint64_t{100}, &scaled)) scaled = std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(scaled / total, 99));
}

Error size_mismatch() { return fail("downloaded image size does not match its signed manifest"); }

// A part file that can no longer become the approved image (larger than it,
// or of its size with another digest) is removed, so that the next attempt
// starts afresh instead of failing the same way for ever.
void discard_part(const std::string& path) { ::unlink(path.c_str()); }

// Steps 1–8: the manifest and its signature, fetched afresh and checked.
Result<ReleaseManifest> fetch_signed_manifest(const ReleaseDownload& download, const CatalogDefinition& definition,
                                              const CachePaths& paths) {
  const std::string url = release_url_at(download.base_url, definition);
  if (auto fetched = curl_fetch(download.tools, url + ".manifest.json", paths.manifest_part); !fetched) {
    return std::move(fetched).take_error();
  }
  if (auto fetched = curl_fetch(download.tools, url + ".manifest.json.sig", paths.signature_part); !fetched) {
    return std::move(fetched).take_error();
  }
  auto manifest_bytes = read_small_file(paths.manifest_part);
  if (!manifest_bytes) return fail("could not read the release manifest: " + manifest_bytes.error());
  auto signature = read_text_file(paths.signature_part);
  if (!signature) return fail("could not read the release signature: " + signature.error());
  if (auto verified = verify_manifest_signature_with_key(*manifest_bytes, *signature); !verified) {
    return std::move(verified).take_error();
  }
  auto manifest = parse_release_manifest(*manifest_bytes);
  if (!manifest) return fail("the signed release manifest is not valid JSON");
  if (auto valid = validate_release_manifest(*manifest, definition); !valid) return std::move(valid).take_error();
  return manifest;
}

// Steps 10–12: curl resumes the part file from its end while its size is
// reported.
Status fetch_image(const ReleaseDownload& download, const CatalogDefinition& definition, const CachePaths& paths,
                   std::uint64_t expected) {
  std::vector<std::string> argv = curl_argv(download.tools);
  argv.insert(argv.end(),
              {"--continue-at", "-", "--output", paths.image_part, release_url_at(download.base_url, definition)});
  auto curl = Process::start(argv, curl_options());
  if (!curl) return fail("could not start image download: " + curl.error());
  while (true) {
    auto exited = (*curl)->try_wait();
    if (!exited) return fail("image downloader failed: " + exited.error());
    if (*exited) {
      if (!(*exited)->success()) return download_failed(**exited);
      return {};
    }
    const std::uint64_t size = size_or_zero(paths.image_part);
    if (size > expected) {
      // More than the signed manifest allows: stop before it fills the disk.
      (*curl)->kill();
      (void)(*curl)->wait();
      discard_part(paths.image_part);
      return size_mismatch();
    }
    const std::uint8_t percent = percent_of(size, expected);
    download.report(percent,
                    "Downloading… " + std::to_string(percent) + "% · " + human(size) + " of " + human(expected));
    if (auto waited = (*curl)->wait_up_to(download.poll_interval); !waited) {
      return fail("image downloader failed: " + waited.error());
    }
  }
}

}  // namespace

Status curl_fetch(const Tools& tools, const std::string& url, const std::string& path) {
  std::vector<std::string> argv = curl_argv(tools);
  argv.insert(argv.end(), {"--output", path, url});
  auto curl = Process::start(argv, curl_options());
  if (!curl) return fail("could not start image download: " + curl.error());
  auto done = (*curl)->wait();
  if (!done) return fail("could not start image download: " + done.error());
  if (!done->status.success()) return download_failed(done->status);
  return {};
}

Status download_release(const ReleaseDownload& download, const CatalogDefinition& definition) {
  if (!definition.downloadable) return fail("this image has no approved release download");
  const std::string folder = cache_dir(download.home);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail("could not create the image cache: " + error.message());
  const CachePaths paths(folder, definition.file);
  auto lock = PartFileLock::take(paths.image_part, definition.title);
  if (!lock) return std::move(lock).take_error();

  download.report(std::nullopt, "Downloading signed release manifest…");
  auto manifest = fetch_signed_manifest(download, definition, paths);
  if (!manifest) return std::move(manifest).take_error();
  const std::uint64_t expected = manifest->compressed_bytes;

  download.report(0, "Downloading " + definition.title + "…");
  const std::uint64_t already = size_or_zero(paths.image_part);
  if (already > expected) discard_part(paths.image_part);
  // A part file already complete (the last attempt ended while hashing) has
  // nothing left to fetch; curl would answer a range past its end with an error.
  if (already != expected) {
    if (auto fetched = fetch_image(download, definition, paths, expected); !fetched) return fetched;
  }

  struct stat info;
  if (::stat(paths.image_part.c_str(), &info) != 0) {
    return fail("downloaded image is unreadable: " + errno_text(errno));
  }
  if (static_cast<std::uint64_t>(info.st_size) != expected) {
    if (static_cast<std::uint64_t>(info.st_size) > expected) discard_part(paths.image_part);
    return size_mismatch();
  }

  download.report(100, "Verifying downloaded image SHA-256…");
  if (!is_valid_utf8(paths.image_part)) return fail("download cache path is not valid UTF-8");
  auto digest = file_sha256(paths.image_part, download.tools);
  if (!digest) return std::move(digest).take_error();
  if (*digest != manifest->sha256) {
    discard_part(paths.image_part);
    return fail("downloaded image SHA-256 FAILED verification");
  }

  if (std::rename(paths.manifest_part.c_str(), paths.manifest.c_str()) != 0) {
    return fail("could not finalize release manifest: " + errno_text(errno));
  }
  if (std::rename(paths.signature_part.c_str(), paths.signature.c_str()) != 0) {
    return fail("could not finalize release signature: " + errno_text(errno));
  }
  if (std::rename(paths.image_part.c_str(), paths.image.c_str()) != 0) {
    return fail("could not finalize downloaded image: " + errno_text(errno));
  }
  return {};
}

}  // namespace kiln
