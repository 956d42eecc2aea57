// The adoption service's answer to a registration, parsed as the client
// parses curl's output.

#include "base/json.h"
#include "fuzz/must.h"
#include "provisioning/adoption_client.h"

using kiln::fuzz::must;

// Each input takes the client's two steps: a JSON parse that refuses duplicate keys, then
// extraction of the enrollment. Bytes that are not such JSON stop at the first step and are
// checked no further.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto answer = kiln::parse_json_unique_keys(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!answer) return 0;
  const auto enrollment = kiln::enrollment_from(*answer);
  if (!enrollment) {
    // Every refused answer must give this one fixed message, whatever field was wrong.
    must(enrollment.error() == "adoption service did not return a valid enrollment", "one message for a bad answer");
    return 0;
  }
  const std::string& id = enrollment->enrollment_id;
  // An accepted id must pass is_enrollment_id and be at least 16 characters long.
  must(kiln::is_enrollment_id(id) && id.size() >= 16, "the id is at least 16 characters");
  // The characters are checked one by one against ASCII letters, digits and '-', so an id like
  // "ab/cd" or one with a space fails.
  for (const char c : id) {
    must((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-',
         "the id is safe in a URL path");
  }
  must(!enrollment->enrollment_token.empty(), "the token is not empty");
  return 0;
}
