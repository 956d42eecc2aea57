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

// curl's exit statuses that get words of their own.
constexpr int kCurlHttpError = 22;     // --fail
constexpr int kCurlTimedOut = 28;      // --max-time, or slower than --speed-limit for --speed-time
constexpr int kCurlCannotResume = 33;  // the server ignored the range asked for
constexpr int kCurlFileTooLarge = 63;  // --max-filesize
// How often a small file's size is looked at while it arrives.
constexpr auto kSmallFilePoll = std::chrono::milliseconds(50);

// Every transfer gives up on a stalled server, and follows redirects only to
// HTTPS: a redirect may not take the download off the secure channel.
std::vector<std::string> curl_argv(const Tools& tools, const DownloadLimits& limits) {
  return {tools.curl,
          "--fail",
          "--silent",
          "--show-error",
          "--location",
          "--proto-redir",
          "=https",
          "--retry",
          "3",
          "--connect-timeout",
          "15",
          "--speed-limit",
          std::to_string(limits.stall_bytes_per_second),
          "--speed-time",
          std::to_string(limits.stall_time.count())};
}

Error download_failed(const ExitStatus& status) {
  return fail("approved image download failed (HTTP/curl status " + status.describe() + ")");
}

Error too_large(const std::string& what, const DownloadLimits& limits) {
  return fail("the release server sent more than " + human(limits.small_file_bytes) + " for the " + what +
              "; download stopped");
}

Error too_slow(const std::string& what, const DownloadLimits& limits) {
  return fail("the release server took longer than " + std::to_string(limits.small_file_time.count()) +
              " s to send the " + what + "; try again later");
}

Error image_stalled(const DownloadLimits& limits) {
  return fail("the image download stalled (less than " + human(limits.stall_bytes_per_second) + "/s for " +
              std::to_string(limits.stall_time.count()) + " s); try again later and it will resume where it stopped");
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
// or of its size with another digest, or one the server cannot continue) is
// removed, so that the next attempt starts afresh instead of failing the same
// way for ever. A small file past its limit goes too.
void discard_part(const std::string& path) { ::unlink(path.c_str()); }

// Steps 1–8: the manifest and its signature, fetched afresh and checked.
Result<ReleaseManifest> fetch_signed_manifest(const ReleaseDownload& download, const CatalogDefinition& definition,
                                              const CachePaths& paths) {
  const std::string url = release_url_at(download.base_url, definition);
  if (auto fetched = curl_fetch(download.tools, download.limits, url + ".manifest.json", paths.manifest_part,
                                "release manifest");
      !fetched) {
    return std::move(fetched).take_error();
  }
  if (auto fetched = curl_fetch(download.tools, download.limits, url + ".manifest.json.sig", paths.signature_part,
                                "release signature");
      !fetched) {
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

struct CurlEnd {
  ExitStatus status;
  std::string http_code;  // of the last answer, "416"; "000" or empty when none came
};

// Steps 10–12: curl resumes the part file from its end while its size is
// reported.
Result<CurlEnd> run_image_curl(const ReleaseDownload& download, const CatalogDefinition& definition,
                               const CachePaths& paths, std::uint64_t expected) {
  std::vector<std::string> argv = curl_argv(download.tools, download.limits);
  argv.insert(argv.end(), {"--write-out", "%{http_code}", "--continue-at", "-", "--output", paths.image_part,
                           release_url_at(download.base_url, definition)});
  ProcessOptions options = curl_options();
  options.out = Output::kCapture;
  options.output_limit = 16;
  auto curl = Process::start(argv, options);
  if (!curl) return fail("could not start image download: " + curl.error());
  while (true) {
    auto exited = (*curl)->try_wait();
    if (!exited) return fail("image downloader failed: " + exited.error());
    if (*exited) {
      auto done = (*curl)->wait();
      if (!done) return fail("image downloader failed: " + done.error());
      return CurlEnd{done->status, std::string(trim(done->out))};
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

Status fetch_image(const ReleaseDownload& download, const CatalogDefinition& definition, const CachePaths& paths,
                   std::uint64_t expected) {
  auto ended = run_image_curl(download, definition, paths, expected);
  if (!ended) return std::move(ended).take_error();
  // A server that cannot continue the part file (it ignores ranges, or finds
  // the one asked for unsatisfiable) would refuse every later attempt the
  // same way: start afresh instead.
  const auto cannot_resume = [](const CurlEnd& end) {
    return end.status.exited && (end.status.code == kCurlCannotResume ||
                                 (end.status.code == kCurlHttpError && end.http_code == "416"));
  };
  if (cannot_resume(*ended) && size_or_zero(paths.image_part) > 0) {
    discard_part(paths.image_part);
    ended = run_image_curl(download, definition, paths, expected);
    if (!ended) return std::move(ended).take_error();
  }
  if (ended->status.success()) return {};
  if (ended->status.exited && ended->status.code == kCurlTimedOut) return image_stalled(download.limits);
  return download_failed(ended->status);
}

}  // namespace

Status curl_fetch(const Tools& tools, const DownloadLimits& limits, const std::string& url, const std::string& path,
                  const std::string& what) {
  std::vector<std::string> argv = curl_argv(tools, limits);
  argv.insert(argv.end(), {"--max-filesize", std::to_string(limits.small_file_bytes), "--max-time",
                           std::to_string(limits.small_file_time.count()), "--output", path, url});
  auto curl = Process::start(argv, curl_options());
  if (!curl) return fail("could not start image download: " + curl.error());
  // curl's --max-filesize needs a length announced in advance, and its
  // --max-time starts afresh with each retry: the size and the whole time
  // are watched here as well.
  const auto deadline = std::chrono::steady_clock::now() + limits.small_file_time;
  std::optional<ExitStatus> status;
  while (!status) {
    auto exited = (*curl)->wait_up_to(kSmallFilePoll);
    if (!exited) return fail("could not start image download: " + exited.error());
    status = *exited;
    const bool over_size = size_or_zero(path) > limits.small_file_bytes;
    if (!status && (over_size || std::chrono::steady_clock::now() >= deadline)) {
      (*curl)->kill();
      (void)(*curl)->wait();
    }
    if (over_size) {
      discard_part(path);
      return too_large(what, limits);
    }
    if (!status && std::chrono::steady_clock::now() >= deadline) return too_slow(what, limits);
  }
  if (status->success()) return {};
  if (status->exited && status->code == kCurlFileTooLarge) {
    discard_part(path);
    return too_large(what, limits);
  }
  if (status->exited && status->code == kCurlTimedOut) return too_slow(what, limits);
  return download_failed(*status);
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
