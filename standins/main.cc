// One program for every stand-in: it is the tool it is started as
// ("diskutil", "authopen", "open", "newfs_msdos", "hdiutil"), or the tool
// named by its first argument.

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "base/files.h"
#include "standins/authopen_tool.h"
#include "standins/diskutil_tool.h"
#include "standins/hdiutil_tool.h"
#include "standins/newfs_msdos_tool.h"
#include "standins/open_tool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> tools = {"diskutil", "authopen", "open", "newfs_msdos", "hdiutil"};
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string tool = kiln::file_name_of(argc > 0 ? argv[0] : "");
  if (std::find(tools.begin(), tools.end(), tool) == tools.end() && !args.empty()) {
    tool = args.front();
    args.erase(args.begin());
  }
  if (tool == "diskutil") return kiln::standin::diskutil_main(args, std::cout, std::cerr);
  if (tool == "authopen") return kiln::standin::authopen_main(args, std::cerr, kiln::standin::Escalation::kAskPolkit);
  if (tool == "open") return kiln::standin::open_main(args, kiln::standin::desktop_opener(), std::cerr);
  if (tool == "newfs_msdos")
    return kiln::standin::newfs_msdos_main(args, kiln::standin::kMkfsFat, std::cout, std::cerr);
  if (tool == "hdiutil") return kiln::standin::hdiutil_main(args, std::cout, std::cerr);
  std::cerr << "usage: kiln-standin diskutil|authopen|open|newfs_msdos|hdiutil <arguments>\n";
  return 1;
}
