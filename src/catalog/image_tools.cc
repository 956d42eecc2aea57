/*
 * Answers size and digest questions about an image file by running outside tools. xz is looked up
 * among the optional tools and gives a compressed image's expanded size; the program at
 * tools.shasum gives its SHA-256. Each tool's output passes through lossy_utf8 and is then parsed
 * by xz_listing_total or shasum_digest, pure functions that hold the text rules.
 */
#include "catalog/image_tools.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/files.h"
#include "base/text.h"
#include "platform/process.h"

namespace kiln {

std::optional<std::string> xz_path(const Tools& tools) { return tools.find_optional("xz"); }

std::optional<std::string> pv_path(const Tools& tools) { return tools.find_optional("pv"); }

std::optional<std::uint64_t> xz_listing_total(std::string_view listing) {
  for (const auto line : lines(listing)) {
    const auto fields = split_any(line, "\t");
    // The robot listing is tab-separated. Only lines whose first field is exactly "totals" and
    // that have a fifth field are considered.
    if (fields.size() < 5 || fields[0] != "totals") continue;
    // A fifth field that does not parse moves on to the next line. The first one that parses ends
    // the search, and 0 there gives no size.
    if (const auto total = parse_u64(fields[4])) return *total == 0 ? std::nullopt : total;
  }
  return std::nullopt;
}

Result<std::uint64_t> raw_image_size(const std::string& path, const Tools& tools) {
  // The suffix test is case-sensitive, so "image.XZ" is sized by its length as a plain file.
  if (!path.ends_with(".xz")) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return fail("could not read image size: " + errno_text(errno));
    return static_cast<std::uint64_t>(info.st_size);
  }
  const auto xz = xz_path(tools);
  if (!xz) return fail("xz is required to flash compressed ARM images");
  auto listed = run({*xz, "--robot", "--list", path});
  if (!listed) return fail("could not inspect compressed image: " + listed.error());
  if (!listed->status.success()) return fail("compressed image failed its xz metadata check");
  const auto total = xz_listing_total(lossy_utf8(listed->out));
  if (!total) return fail("could not determine the expanded image size");
  return *total;
}

Result<std::string> file_sha256(const std::string& path, const Tools& tools) {
  auto hashed = run({tools.shasum, "-a", "256", path});
  if (!hashed) return fail("could not hash release artifact: " + hashed.error());
  if (!hashed->status.success()) return fail("could not hash release artifact");
  const std::string digest = shasum_digest(lossy_utf8(hashed->out));
  // Only the length is checked: 64 characters, in any letter case, pass unchanged.
  if (digest.size() != 64) return fail("release artifact hash was invalid");
  return digest;
}

std::string shasum_digest(std::string_view output) {
  const auto words = split_whitespace(output);
  if (words.empty()) return "";
  std::string_view first = words[0];
  // Removes one leading backslash, so the digest of a file whose name holds a backslash or a line
  // break still comes out as 64 characters.
  if (first.starts_with('\\')) first.remove_prefix(1);
  return std::string(first);
}

}  // namespace kiln
