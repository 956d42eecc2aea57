/*
 * Talks to the adoption service by running curl once per request. curl_json is the single path for
 * every request. It checks the token, writes the token into a new private header file named from
 * the process id and a counter, and runs curl under a 1 MiB answer limit. It then parses the
 * answer as JSON that may not repeat a key. create_enrollment reads and parses the image's release
 * manifest and reads the token before it posts, then turns the answer into an Enrollment through
 * enrollment_from. adoption_status checks the id before it reads the token and returns the JSON as
 * parsed.
 */
#include "provisioning/adoption_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "base/files.h"
#include "base/scrub_file.h"
#include "base/text.h"
#include "catalog/release_manifest.h"
#include "platform/process.h"
#include "provisioning/op_credentials.h"

namespace kiln {
namespace {

using namespace std::chrono_literals;

// Used when adoption_base_url gets no value or an empty one; requests append "/burns" or
// "/burns/<id>" to it.
constexpr const char* kDefaultAdoptionBase = "https://adopt.marrowick.network/api/tovrin";
// curl's own --max-time ends every request first; this only covers a curl
// that does not.
constexpr auto kCurlBackstop = 30s;
// 1 << 20 = 1048576 bytes; output past this sets overflowed, which curl_json reports as an answer
// of more than 1 MiB.
constexpr std::size_t kAnswerLimit = 1 << 20;

// Numbers the requests of this process, so concurrent ones never share a
// header file.
std::atomic<std::uint64_t> REQUEST_ID{1};

// The header file holds the bearer token: it is ours alone from the moment
// it exists, and zeroed and removed however the request ends.
class HeaderFile {
 public:
  explicit HeaderFile(std::string path) : path_(std::move(path)) {}
  ~HeaderFile() {
    // created_ becomes true only after open succeeds, so a path that open refused, for instance
    // one that already existed under O_EXCL, is never scrubbed.
    if (created_) (void)scrub_file(path_);
  }
  HeaderFile(const HeaderFile&) = delete;
  HeaderFile& operator=(const HeaderFile&) = delete;

  // O_EXCL refuses a path that already exists and O_NOFOLLOW refuses a symlink, so the token lands
  // only in a file this call created; the umask can narrow mode 0600 but never widen it.
  Status write(const std::string& token) {
    const std::string text = "Authorization: Bearer " + token + "\nContent-Type: application/json\n";
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail("could not prepare protected adoption request headers");
    // Set before any write, so a failed write still leaves the partly written file for the
    // destructor to scrub.
    created_ = true;
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      // A write that a signal interrupts before it writes anything is retried; any other error, or
      // a write of zero bytes, gives up.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ::close(fd);
        return fail("could not prepare protected adoption request headers");
      }
      done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return fail("could not prepare protected adoption request headers");
    return {};
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool created_ = false;
};

// Rejects every byte below 0x20 and 0x7f, which covers CR, LF and tab, while bytes from 0x80 up
// pass; "token\r\nX-Injected: yes" fails at the CR.
bool is_header_value(std::string_view text) {
  for (const unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// curl's last complaint: the last line of its error output that says anything.
std::string last_error_line(const std::string& err) {
  // Made valid UTF-8 first so it can go into a message. The lines are then scanned from the end,
  // so "curl: (22) ...\n\n" yields the curl line; if every line is blank, the fixed text is
  // returned.
  const std::string text = lossy_utf8(err);
  const auto all = lines(text);
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    const auto line = trim(*it);
    if (!line.empty()) return std::string(line);
  }
  return "request failed";
}

}  // namespace

std::string adoption_base_url(const std::optional<std::string>& configured) {
  return configured && !configured->empty() ? *configured : kDefaultAdoptionBase;
}

bool is_enrollment_id(std::string_view id) {
  // "abc" fails on length here, and "0123456789abcdef" (exactly 16) goes on to the character
  // check.
  if (id.size() < 16) return false;
  for (const char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

Result<ordered_json> curl_json(const Tools& tools, const std::string& temp_dir, const std::string& method,
                               const std::string& url, const std::string& token,
                               const std::optional<ordered_json>& body) {
  // A line break in the token would add headers of its own.
  if (!is_header_value(token)) return fail("the adoption service token is not a single line of text");
  // The process id plus a per-process counter keeps names apart across processes and across
  // concurrent requests in one process.
  HeaderFile headers(temp_dir + "/brenlowe-adoption-" + std::to_string(::getpid()) + "-" +
                     std::to_string(REQUEST_ID.fetch_add(1)) + ".headers");
  if (auto written = headers.write(token); !written) return std::move(written).take_error();

  // --fail turns an HTTP error status into a non-zero exit, which is reported below with curl's
  // last error line.
  std::vector<std::string> argv = {tools.curl,  "--fail", "--silent", "--show-error",       "--max-time", "20",
                                   "--request", method,   "--header", "@" + headers.path(), url};
  ProcessOptions options;
  options.err = Output::kCapture;
  options.time_limit = kCurlBackstop;
  options.output_limit = kAnswerLimit;
  if (body) {
    // "@-" makes curl read the body from standard input, which options.input fills; a request
    // without a body sends none.
    argv.insert(argv.end(), {"--data-binary", "@-"});
    try {
      // dump() throws on strings that are not valid UTF-8; that becomes an error here instead of
      // an exception.
      options.input = body->dump();
    } catch (const ordered_json::exception&) {
      return fail("could not serialize the adoption request");
    }
  }
  auto curl = Process::start(argv, options);
  if (!curl) return fail("could not contact the adoption service: " + curl.error());
  auto done = (*curl)->wait(options.time_limit);
  if (!done) return fail("adoption request failed: " + done.error());

  // The exit status is checked before overflow, so a failed request reports curl's error even if
  // its output also overflowed.
  if (!done->status.success()) return fail("adoption service unavailable: " + last_error_line(done->err));
  if (done->overflowed) return fail("adoption service answered with more than 1 MiB");
  // A repeated key is an error rather than one value silently winning.
  auto answer = parse_json_unique_keys(done->out);
  if (!answer) return fail("adoption service returned invalid JSON");
  return std::move(*answer);
}

Result<Enrollment> enrollment_from(const ordered_json& answer) {
  const auto text = [&](const char* key) -> std::optional<std::string> {
    // A non-object answer, a missing key and a non-string value all read as absent, for example a
    // numeric enrollment_id.
    if (!answer.is_object() || !answer.contains(key) || !answer[key].is_string()) return std::nullopt;
    return answer[key].get<std::string>();
  };
  auto id = text("enrollment_id");
  auto token = text("enrollment_token");
  // The id is polled in a URL later, and the token is what the card presents.
  if (!id || !token || !is_enrollment_id(*id) || token->empty()) {
    return fail("adoption service did not return a valid enrollment");
  }
  return Enrollment{std::move(*id), std::move(*token)};
}

Result<Enrollment> create_enrollment(const AdoptionService& service, const std::string& image_id,
                                     const std::string& image_path) {
  // The manifest and the token are both read before any request, so a missing or bad manifest runs
  // neither op nor curl.
  const auto text = read_text_file(image_path + ".manifest.json");
  if (!text) return fail("Brenlowe OS Pell release manifest is missing");
  const auto manifest = parse_release_manifest(*text);
  if (!manifest) return fail("Brenlowe OS Pell release manifest is invalid");
  auto token = read_op(CredentialSource{service.tools, service.home}, kAdoptionTokenReference);
  if (!token) return std::move(token).take_error();

  // ordered_json keeps insertion order, so the body goes out with its keys in this order and the
  // digest exactly as the manifest writes it.
  const ordered_json request = {
      {"image_id", image_id}, {"image_sha256", manifest->sha256}, {"image_version", manifest->version}};
  auto answer = curl_json(service.tools, service.temp_dir, "POST", service.base_url + "/burns", *token, request);
  if (!answer) return std::move(answer).take_error();
  return enrollment_from(*answer);
}

Result<ordered_json> adoption_status(const AdoptionService& service, const std::string& enrollment_id) {
  // Checked before the token is read, so a bad id runs neither op nor curl.
  if (!is_enrollment_id(enrollment_id)) return fail("invalid enrollment id");
  auto token = read_op(CredentialSource{service.tools, service.home}, kAdoptionTokenReference);
  if (!token) return std::move(token).take_error();
  return curl_json(service.tools, service.temp_dir, "GET", service.base_url + "/burns/" + enrollment_id, *token,
                   std::nullopt);
}

}  // namespace kiln
