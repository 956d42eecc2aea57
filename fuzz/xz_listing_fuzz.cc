// `xz --robot --list` output: the expanded size of an image.

#include <string>

#include "catalog/image_tools.h"
#include "fuzz/must.h"

using kiln::fuzz::must;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view listing(reinterpret_cast<const char*>(data), size);
  const auto total = kiln::xz_listing_total(listing);
  // A total is reported only when the parser found one; then it must be nonzero and be written as
  // decimal text in a listing that also contains "totals".
  if (total) {
    must(*total != 0, "a zero size is no size");
    must(listing.find("totals") != std::string_view::npos, "a size comes from a totals line");
    must(listing.find(std::to_string(*total)) != std::string_view::npos, "the size is written in the listing");
  }
  return 0;
}
