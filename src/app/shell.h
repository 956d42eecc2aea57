#pragma once

// The window front door: the GTK event loop on the main thread, one window on
// the embedded page, commands and events through the bridge.

#include <span>

#include "app/assets.h"
#include "app/process_environment.h"
#include "platform/secret_store.h"

namespace kiln {

enum class ShellMode {
  kWindow,      // opens the window `main`; closing it ends the process
  kDevelop,     // the same, with the web inspector
  kAutomation,  // opens windows only when WebDriver asks for them
};

// Never returns: ends the process without waiting for flash or download
// threads, and without running destructors under them. Exit status 101 when
// the application cannot be started.
[[noreturn]] void run_shell(ShellMode mode, std::span<const EmbeddedAsset> assets, SecretStore& secrets,
                           const ProcessEnvironment& environment);

}  // namespace kiln
