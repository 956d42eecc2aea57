#pragma once

// One dispatcher for every front door: exact command names, arguments taken
// by exact key before any handler runs, exactly one reply per call.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "app/args.h"
#include "base/json.h"
#include "base/result.h"

namespace kiln {

using Reply = std::function<void(Result<ordered_json>)>;

class CommandRegistry {
 public:
  // Runs to completion on the calling thread, one sync command at a time.
  using Handler = std::function<Result<ordered_json>(const Args&)>;
  // Takes its arguments on the calling thread, then answers from a pool
  // thread; `Job` is the work with its arguments bound.
  using Job = std::function<Result<ordered_json>()>;
  using Binder = std::function<Result<Job>(const Args&)>;

  void add_sync(const std::string& name, Handler handler);
  // A job that ends abnormally (throws) answers `crash_prefix` and the reason.
  void add_blocking(const std::string& name, const std::string& crash_prefix, Binder binder);

  // Answers exactly once: before returning for sync commands and errors,
  // later from a pool thread for blocking ones.
  void call(const std::string& name, const json& args, const Reply& reply);

  bool has(const std::string& name) const { return sync_.contains(name) || blocking_.contains(name); }

 private:
  struct Blocking {
    std::string crash_prefix;
    Binder binder;
  };
  std::map<std::string, Handler, std::less<>> sync_;
  std::map<std::string, Blocking, std::less<>> blocking_;
  std::mutex sync_mutex_;
};

}  // namespace kiln
