/*
 * Copies the text byte by byte, turning bytes below 0x20 and 0x7F into '?', and a two-byte C1
 * control (0xC2 then 0x80–0x9F) into a single '?'; every other byte passes unchanged.
 */
#include "standins/printable.h"

namespace kiln::standin {

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      out += '?';
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += '?';  // U+0080 to U+009F
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace kiln::standin
