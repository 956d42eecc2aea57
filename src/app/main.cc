/*
 * Entry point for both front doors. After core dumps are forbidden and quit signals prepared, it
 * reads the environment, opens the libsecret store and picks a mode from the arguments. No
 * arguments opens the window, and --inspect and --automation open it in their own modes. call runs
 * one command through the CLI, --help or -h prints usage, and anything else prints usage to
 * standard error and fails.
 */
#include <iostream>
#include <string>
#include <vector>

#include "app/assets.h"
#include "app/cli.h"
#include "app/quit_signals.h"
#include "base/no_core_dumps.h"
#include "app/shell.h"
#include "platform/libsecret_store.h"

namespace {

constexpr const char* kUsage =
    "usage: kilnpress                                open the window\n"
    "       kilnpress --inspect                      open the window with the web inspector (development)\n"
    "       kilnpress --automation                   wait for WebDriver to open windows (tests)\n"
    "       kilnpress call <command> [<json-args>]   run one command without a window\n"
    "       kilnpress call <command> -               the same, the JSON arguments read from standard input\n"
    "                                                (for secrets: the command line is visible to all users)\n";

}  // namespace

int main(int argc, char** argv) {
  kiln::forbid_core_dumps();
  kiln::QuitSignals quit;  // first, so that no signal finds the program unprepared
  // Drops the program name. A mode flag must be the only argument, so "--inspect x" ends in the
  // usage error.
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto environment = kiln::ProcessEnvironment::read();
  kiln::LibsecretStore secrets;
  if (args.empty()) kiln::run_shell(kiln::ShellMode::kWindow, kiln::embedded_assets(), secrets, environment, quit);
  if (args == std::vector<std::string>{"--inspect"}) {
    kiln::run_shell(kiln::ShellMode::kDevelop, kiln::embedded_assets(), secrets, environment, quit);
  }
  if (args == std::vector<std::string>{"--automation"}) {
    kiln::run_shell(kiln::ShellMode::kAutomation, kiln::embedded_assets(), secrets, environment, quit);
  }
  if (args[0] == "call") {
    const kiln::CliMachine machine{kiln::Tools::for_this_machine(), environment, secrets, &quit};
    // Everything after call, command name first, goes to run_cli, whose return value becomes the
    // exit status.
    return kiln::run_cli({args.begin() + 1, args.end()}, machine, std::cin, std::cout, std::cerr);
  }
  if (args[0] == "--help" || args[0] == "-h") {
    std::cout << kUsage;
    return 0;
  }
  std::cerr << kUsage;
  return 1;
}
