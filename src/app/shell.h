#pragma once

// The window front door: the GTK event loop on the main thread, one window on
// the embedded page, commands and events through the bridge.

#include <span>

#include "app/assets.h"
#include "app/process_environment.h"
#include "app/quit_signals.h"
#include "platform/secret_store.h"

namespace kiln {

enum class ShellMode {
  kWindow,      // opens the window `main`; closing it ends the process
  kDevelop,     // the same, with the web inspector
  kAutomation,  // opens windows only when WebDriver asks for them
};

// Never returns. When the window closes or `quit` takes a signal, a running
// flash is stopped and waited for (it scrubs what it made and writes its
// ledger line); downloads are not waited for. Exit status 101 when the
// application cannot be started.
[[noreturn]] void run_shell(ShellMode mode, std::span<const EmbeddedAsset> assets, SecretStore& secrets,
                           const ProcessEnvironment& environment, QuitSignals& quit);

}  // namespace kiln
