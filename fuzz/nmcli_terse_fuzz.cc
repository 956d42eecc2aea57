// nmcli's terse output as the stand-ins split it: fields at unescaped ":",
// with "\:" and "\\" taken as the characters they escape.

#include <string>

#include "base/text.h"
#include "fuzz/must.h"
#include "standins/nmcli.h"

using kiln::fuzz::must;

namespace {

std::string escaped(const std::string& field) {
  std::string out;
  for (const char c : field) {
    if (c == ':' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const auto line : kiln::lines(std::string_view(reinterpret_cast<const char*>(data), size))) {
    const auto fields = kiln::standin::split_terse(line);
    must(!fields.empty(), "a line has at least one field");
    // Escaping the fields again and joining them gives a line that splits the same.
    std::string joined;
    for (std::size_t i = 0; i < fields.size(); ++i) joined += (i ? ":" : "") + escaped(fields[i]);
    must(kiln::standin::split_terse(joined) == fields, "escaped fields split back to themselves");
    if (line.find('\\') == std::string_view::npos) must(joined == line, "a line without escapes is its fields joined");
  }
  return 0;
}
