#pragma once

// The bridge on a WebKit web view: the page script injected at document
// start, page messages handed to the registry, scripts run on the GTK main
// thread.

#include <webkit2/webkit2.h>

#include "app/bridge.h"
#include "app/command_registry.h"

namespace kiln {

// A new web view in `context` whose page reaches `registry` and receives the
// events of `events`. `automation` marks a view made for WebDriver.
WebKitWebView* new_bridged_view(WebKitWebContext* context, CommandRegistry& registry, PageEvents& events,
                                bool automation);

}  // namespace kiln
