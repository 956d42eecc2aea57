/*
 * Runs one command from the command line. It checks the argument count and the helper tools,
 * sweeps leftovers, and parses the JSON arguments from the command line or from standard input. It
 * then builds an App wired to a PrintingSink and dispatches the command through a CommandRegistry.
 * The reply and every event go to `out` as JSON lines, and the sink's mutex keeps lines written
 * from other threads whole. For flash_image, download_image and verify_stick, run_cli then waits
 * on the sink until the matching done event arrives, and that event's success flag decides the
 * exit status.
 */
#include "app/cli.h"

#include <condition_variable>
#include <future>
#include <istream>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>

#include "app/commands.h"
#include "app/leftover_sweep.h"
#include "base/wipe.h"

namespace kiln {
namespace {

constexpr const char* kUsage =
    "usage: kilnpress call <command> [<json-args> | -]\n"
    "  Runs one command without the window. The reply {\"ok\":…} or {\"error\":\"…\"}\n"
    "  and each event {\"event\":…,\"payload\":…} are printed as JSON lines as they\n"
    "  come; flash_image, verify_stick and download_image stay until their done event.\n"
    "  - reads the JSON arguments from standard input: give secrets that way, since\n"
    "  the command line is visible to every user of the machine.\n"
    "  example: kilnpress call flash_image '{\"imageId\":\"tovrin-zephra-intel\",\"device\":\"/dev/disk4\"}'\n"
    "  example: kilnpress call save_settings - < settings-input.json\n";

// Commands whose work goes on after the reply, and the event that ends it.
std::optional<std::string> completion_event(const std::string& command) {
  // wait_for_completion waits for exactly this string, so a name here that is never emitted would
  // leave run_cli waiting for good.
  if (command == "flash_image") return "flash-done";
  if (command == "download_image") return "download-done";
  if (command == "verify_stick") return "verify-done";
  return std::nullopt;
}

// Prints events as they come and remembers the completion, if any.
class PrintingSink : public EventSink {
 public:
  PrintingSink(std::ostream& out, std::optional<std::string> completion)
      : out_(out), completion_(std::move(completion)) {}

  // May be called from any thread; the lock keeps one line from interleaving with another. A done
  // event whose payload has no "success" counts as a failure, because value() falls back to false.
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
    // The predicate makes this return at once if the done event was emitted before the reply was
    // printed, since the two can come in either order.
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

// The arguments as given, "-" meaning standard input. The error names only
// where the JSON breaks, never its text, which may hold a secret.
Result<json> parse_arguments(const std::string& given, std::istream& in) {
  std::string text = given;
  // Reads standard input to its end. Empty input becomes an empty string, which fails to parse;
  // the test expects error at byte 1 for it.
  if (given == "-") text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  Result<json> parsed = fail("");
  try {
    parsed = json::parse(text);
  } catch (const json::parse_error& e) {
    parsed = fail("the arguments are not valid JSON (error at byte " + std::to_string(e.byte) + ")");
  }
  wipe(text);  // it may hold a password; the parsed copy is the only one left
  return parsed;
}

}  // namespace

int run_cli(const std::vector<std::string>& args, const CliMachine& machine, std::istream& in, std::ostream& out,
            std::ostream& err) {
  // Zero arguments, or more than the command and one JSON argument, prints usage to `err`; every
  // other failure is a JSON line on `out`.
  if (args.empty() || args.size() > 2) {
    err << kUsage;
    return 1;
  }
  if (!machine.tools) {
    out << compact(ordered_json{{"error", machine.tools.error()}}) << '\n' << std::flush;
    return 1;
  }
  // Runs before the command is even looked up, so the sweep happens even when the command later
  // fails.
  sweep_leftovers(*machine.tools, {machine.environment.temp_dir, "/tmp"});
  const std::string& command = args[0];
  // With no JSON argument, handlers see an empty object.
  json arguments = json::object();
  if (args.size() == 2) {
    auto parsed = parse_arguments(args[1], in);
    if (!parsed) {
      out << compact(ordered_json{{"error", parsed.error()}}) << '\n' << std::flush;
      return 1;
    }
    arguments = std::move(*parsed);
  }

  PrintingSink sink(out, completion_event(command));
  App app{*machine.tools, sink, machine.secrets, machine.environment};
  if (machine.scratch_folder) app.flash.use_scratch_folder(*machine.scratch_folder);
  CommandRegistry registry;
  register_commands(registry, app);
  // A signal during a flash ends it as a failure; otherwise it ends us.
  struct StopOnQuit {
    QuitSignals* quit;
    // Declared after app, so it is destroyed before app; it then replaces the quit handler, whose
    // lambda holds app by reference, with an empty one.
    ~StopOnQuit() {
      if (quit) quit->on_quit({});
    }
  } stop_on_quit{machine.quit};
  if (machine.quit) machine.quit->on_quit([&app] { return app.flash.stop(); });

  std::promise<Result<ordered_json>> replied;
  registry.call(command, arguments, [&replied](Result<ordered_json> reply) { replied.set_value(std::move(reply)); });
  // Blocks until the registry answers. For blocking commands that answer comes from another
  // thread, and the registry answers each call once, so the promise is set once.
  const Result<ordered_json> reply = replied.get_future().get();
  if (!reply) {
    sink.print(ordered_json{{"error", reply.error()}});
    return 1;
  }
  sink.print(ordered_json{{"ok", *reply}});
  // Only a successful reply waits; a command that failed to start has already returned 1 above
  // without waiting.
  if (completion_event(command)) return sink.wait_for_completion() ? 0 : 1;
  return 0;
}

}  // namespace kiln
