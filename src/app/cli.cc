#include "app/cli.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>

#include "app/commands.h"

namespace kiln {
namespace {

constexpr const char* kUsage =
    "usage: kilnpress call <command> [<json-args>]\n"
    "  Runs one command without the window. Events are printed as JSON lines\n"
    "  {\"event\":…,\"payload\":…}, then the reply {\"ok\":…} or {\"error\":\"…\"}.\n"
    "  example: kilnpress call flash_image '{\"imageId\":\"tovrin-zephra-intel\",\"device\":\"/dev/disk4\"}'\n";

// Commands whose work goes on after the reply, and the event that ends it.
std::optional<std::string> completion_event(const std::string& command) {
  if (command == "flash_image") return "flash-done";
  if (command == "download_image") return "download-done";
  return std::nullopt;
}

// Prints events as they come and remembers the completion, if any.
class PrintingSink : public EventSink {
 public:
  PrintingSink(std::ostream& out, std::optional<std::string> completion)
      : out_(out), completion_(std::move(completion)) {}

  void emit(std::string_view event, const ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    out_ << compact(ordered_json{{"event", event}, {"payload", payload}}) << '\n' << std::flush;
    if (completion_ && event == *completion_) {
      completed_success_ = payload.value("success", false);
      done_.notify_all();
    }
  }

  // True when the completion reported success.
  bool wait_for_completion() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return completed_success_.has_value(); });
    return *completed_success_;
  }

  void print(const ordered_json& line) {
    std::lock_guard lock(mutex_);
    out_ << compact(line) << '\n' << std::flush;
  }

 private:
  std::ostream& out_;
  std::optional<std::string> completion_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::optional<bool> completed_success_;
};

}  // namespace

int run_cli(const std::vector<std::string>& args, const CliMachine& machine, std::ostream& out, std::ostream& err) {
  if (args.empty() || args.size() > 2) {
    err << kUsage;
    return 1;
  }
  const std::string& command = args[0];
  json arguments = json::object();
  if (args.size() == 2) {
    arguments = json::parse(args[1], nullptr, false);
    if (arguments.is_discarded()) {
      err << "kilnpress: the arguments are not valid JSON: " << args[1] << "\n";
      return 1;
    }
  }

  PrintingSink sink(out, completion_event(command));
  App app{machine.tools, sink, machine.secrets};
  app.flash.files = ScratchFiles::in(machine.scratch_folder);
  CommandRegistry registry;
  register_commands(registry, app);

  std::promise<Result<ordered_json>> replied;
  registry.call(command, arguments, [&replied](Result<ordered_json> reply) { replied.set_value(std::move(reply)); });
  const Result<ordered_json> reply = replied.get_future().get();
  if (!reply) {
    sink.print(ordered_json{{"error", reply.error()}});
    return 1;
  }
  sink.print(ordered_json{{"ok", *reply}});
  if (completion_event(command)) return sink.wait_for_completion() ? 0 : 1;
  return 0;
}

}  // namespace kiln
