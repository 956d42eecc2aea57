#include <iostream>
#include <string>
#include <vector>

#include "app/cli.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "call") {
    return kiln::run_cli({args.begin() + 1, args.end()}, std::cout, std::cerr);
  }
  std::cerr << "usage: kilnpress call <command> [<json-args>]\n";
  return args.empty() ? 0 : 1;
}
