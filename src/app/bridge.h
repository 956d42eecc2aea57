#pragma once

// The back end's half of the bridge, apart from any web view: page messages
// become registry calls, replies and events become scripts for the page.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_registry.h"
#include "events/events.h"

namespace kiln {

// Where scripts for one page go. `run` may be called from any thread and must
// not block; a page that is gone drops the script.
class ScriptTarget {
 public:
  virtual ~ScriptTarget() = default;
  virtual void run(std::string script) = 0;
};

// Handles one `{token, id, cmd, args}` message from the page. The reply goes
// to `page` exactly once, possibly later from another thread. A message
// without `token` (the one given to the page's bridge script) did not come
// from our page's top frame, and one without a usable id cannot be answered:
// both are dropped, unanswered, and start nothing.
void dispatch_message(CommandRegistry& registry, std::string_view message, std::string_view token,
                      const std::shared_ptr<ScriptTarget>& page);

// Sends every event to each page attached so far.
class PageEvents : public EventSink {
 public:
  void attach(std::shared_ptr<ScriptTarget> page);
  void emit(std::string_view event, const ordered_json& payload) override;

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<ScriptTarget>> pages_;
};

}  // namespace kiln
