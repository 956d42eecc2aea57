// One program for every stand-in: it is the tool it is started as
// ("diskutil", "authopen", "open", "newfs_msdos", "hdiutil",
// "system_profiler", "networksetup", "shasum", "head"), or the tool named by
// its first argument.

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/no_core_dumps.h"
#include "standins/authopen_tool.h"
#include "standins/diskutil_tool.h"
#include "standins/hdiutil_tool.h"
#include "standins/head_tool.h"
#include "standins/networksetup_tool.h"
#include "standins/newfs_msdos_tool.h"
#include "standins/nmcli.h"
#include "standins/open_tool.h"
#include "standins/shasum_tool.h"
#include "standins/system_profiler_tool.h"

namespace {

// The members of a write or read-back pipeline end with the shell that runs
// them, which ends with kilnpress: nothing writes on a stick after we die.
void die_with_parent() {
  const pid_t parent = ::getppid();
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> tools = {"diskutil",        "authopen",     "open",   "newfs_msdos", "hdiutil",
                                          "system_profiler", "networksetup", "shasum", "head"};
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string tool = kiln::file_name_of(argc > 0 ? argv[0] : "");
  if (std::find(tools.begin(), tools.end(), tool) == tools.end() && !args.empty()) {
    tool = args.front();
    args.erase(args.begin());
  }
  kiln::forbid_core_dumps();  // networksetup holds a Wi-Fi password
  if (tool == "authopen" || tool == "head" || tool == "shasum") die_with_parent();
  if (tool == "diskutil") return kiln::standin::diskutil_main(args, std::cout, std::cerr);
  if (tool == "authopen") return kiln::standin::authopen_main(args, std::cerr);
  if (tool == "open") return kiln::standin::open_main(args, kiln::standin::desktop_opener(), std::cerr);
  if (tool == "newfs_msdos")
    return kiln::standin::newfs_msdos_main(args, kiln::standin::kMkfsFat, std::cout, std::cerr);
  if (tool == "hdiutil") return kiln::standin::hdiutil_main(args, std::cout, std::cerr);
  if (tool == "system_profiler")
    return kiln::standin::system_profiler_main(args, kiln::standin::kNmcli, std::cout, std::cerr);
  if (tool == "networksetup")
    return kiln::standin::networksetup_main(args, kiln::standin::kNmcli, std::cin, std::cout, std::cerr);
  if (tool == "shasum") return kiln::standin::shasum_main(args, std::cout, std::cerr);
  if (tool == "head") return kiln::standin::head_main(args, std::cerr);
  std::cerr
      << "usage: kiln-standin diskutil|authopen|open|newfs_msdos|hdiutil|system_profiler|networksetup|shasum|head "
         "<arguments>\n";
  return 1;
}
