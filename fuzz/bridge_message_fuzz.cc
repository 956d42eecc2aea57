// The bridge's `{token, id, cmd, args}` envelope from the page: exactly one
// reply to a message with the page's token and a usable id, none to any
// other, and every reply a script that no string in it can break out of.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/bridge.h"
#include "fuzz/must.h"

using kiln::fuzz::must;

namespace {

constexpr std::string_view kToken = "fuzz-token";  // the seeds carry it

struct Page : kiln::ScriptTarget {
  std::vector<std::string> scripts;
  void run(std::string script) override { scripts.push_back(std::move(script)); }
};

kiln::CommandRegistry& registry() {
  static kiln::CommandRegistry commands;
  static const bool registered = [] {
    commands.add_sync("echo", [](const kiln::Args& args) -> kiln::Result<kiln::ordered_json> {
      auto text = args.string("text");
      if (!text) return std::move(text).take_error();
      auto note = args.optional_string("note");
      if (!note) return std::move(note).take_error();
      return kiln::ordered_json{{"text", *text}, {"note", note->value_or("")}};
    });
    return true;
  }();
  must(registered, "the commands are registered");
  return commands;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  auto page = std::make_shared<Page>();
  kiln::dispatch_message(registry(), message, kToken, page);

  const kiln::json parsed = kiln::json::parse(message, nullptr, false);
  const bool ours = parsed.is_object() && parsed.contains("token") && parsed["token"].is_string() &&
                    parsed["token"].get<std::string>() == kToken;
  const bool answerable =
      ours && parsed.contains("id") && (parsed["id"].is_string() || parsed["id"].is_number_integer());
  must(page->scripts.size() == (answerable ? 1u : 0u),
       "one reply exactly when the message has the page's token and a usable id");
  for (const auto& script : page->scripts) {
    must(script.starts_with("window.__KILN__._reply(") && script.ends_with(");"), "a reply is one call");
    for (const char c : script) {
      must(static_cast<unsigned char>(c) < 0x80 && c != '<' && c != '\n' && c != '\r', "a reply is safe to evaluate");
    }
  }
  return 0;
}
