// Prepares one composite image as a settings flash does, then releases it:
//   kiln-prepare-composite IMAGE DOCUMENT-FILE TEMP-FOLDER
// Prints the summary of the document read back; exit status 1 on failure.

#include <cstdio>

#include "base/files.h"
#include "config_part/composite.h"
#include "platform/tools.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: kiln-prepare-composite IMAGE DOCUMENT-FILE TEMP-FOLDER\n", stderr);
    return 2;
  }
  const auto document = kiln::read_file(argv[2]);
  if (!document) {
    std::fprintf(stderr, "kiln-prepare-composite: %s: %s\n", argv[2], document.error().c_str());
    return 1;
  }
  const auto tools = kiln::Tools::for_this_machine();
  if (!tools) {
    std::fprintf(stderr, "kiln-prepare-composite: %s\n", tools.error().c_str());
    return 1;
  }
  const auto prepared = kiln::prepare_composite(*tools, argv[3], argv[1], *document);
  if (!prepared) {
    std::fprintf(stderr, "kiln-prepare-composite: %s\n", prepared.error().c_str());
    return 1;
  }
  std::printf("%s\n", prepared->summary.c_str());
  return 0;
}
