// The disk helper that polkit runs as root: the verbs of authopen and
// nothing else.

#include <iostream>
#include <string>
#include <vector>

#include "standins/authopen_tool.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return kiln::standin::authopen_main(args, std::cerr, kiln::standin::Escalation::kNever);
}
