/*
 * Dispatches named commands to handlers, each name registered once. Sync handlers run on the
 * caller's thread under one shared mutex. Blocking ones first bind their arguments on the caller's
 * thread and then run on a detached thread. Both paths go through run_guarded, so a handler that
 * throws still produces exactly one error reply.
 */
#include "app/command_registry.h"

#include <stdexcept>
#include <thread>

namespace kiln {
namespace {

Result<ordered_json> run_guarded(const CommandRegistry::Job& job, const std::string& crash_prefix) {
  try {
    return job();
  } catch (const std::exception& e) {
    return fail(crash_prefix + e.what());
  } catch (...) {
    return fail(crash_prefix + "the task ended abnormally");
  }
}

}  // namespace

void CommandRegistry::add_sync(const std::string& name, Handler handler) {
  // A name may be used only once across both maps.
  if (has(name)) throw std::logic_error("command registered twice: " + name);
  sync_.emplace(name, std::move(handler));
}

void CommandRegistry::add_blocking(const std::string& name, const std::string& crash_prefix, Binder binder) {
  if (has(name)) throw std::logic_error("command registered twice: " + name);
  blocking_.emplace(name, Blocking{crash_prefix, std::move(binder)});
}

void CommandRegistry::call(const std::string& name, const json& args, const Reply& reply) {
  const Args extracted(name, args);
  if (const auto it = sync_.find(name); it != sync_.end()) {
    std::lock_guard lock(sync_mutex_);
    reply(run_guarded([&] { return it->second(extracted); }, "command " + name + " failed: "));
    return;
  }
  const auto it = blocking_.find(name);
  if (it == blocking_.end()) {
    reply(fail("command " + name + " not found"));
    return;
  }
  // Argument errors from the binder are answered here, before any thread starts.
  auto job = it->second.binder(extracted);
  if (!job) {
    reply(std::move(job).take_error());
    return;
  }
  // One pool thread per call; several may be in flight.
  const std::string prefix = it->second.crash_prefix;
  try {
    // The job, prefix and reply are copied into the thread because call returns before the job
    // runs; if the thread cannot start, the reply is given here instead.
    std::thread([work = std::move(*job), prefix, reply] { reply(run_guarded(work, prefix)); }).detach();
  } catch (const std::exception& e) {
    reply(fail(prefix + e.what()));
  }
}

}  // namespace kiln
