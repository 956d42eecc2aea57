/*
 * Turns one page message into a registry call and sends events to every attached page. A message
 * is checked in order: it must be a JSON object, then carry the matching token, then an answerable
 * id, then a command name. Only the last of these failures is answered, because the reply needs
 * the id. The id is captured by value into the reply callback, which may run later on another
 * thread.
 */
#include "app/bridge.h"

#include "app/bridge_script.h"

namespace kiln {

void dispatch_message(CommandRegistry& registry, std::string_view message, std::string_view token,
                      const std::shared_ptr<ScriptTarget>& page) {
  const json parsed = json::parse(message, nullptr, false);
  if (!parsed.is_object()) return;
  const auto sent_token = parsed.find("token");
  if (token.empty() || sent_token == parsed.end() || !sent_token->is_string() ||
      sent_token->get_ref<const std::string&>() != token) {
    return;
  }
  const auto id = parsed.find("id");
  if (id == parsed.end() || !(id->is_string() || id->is_number_integer())) return;
  const auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string()) {
    page->run(reply_script(*id, fail("the page sent a call without a command name")));
    return;
  }
  const auto args = parsed.find("args");
  // A missing args field becomes an empty object, so the command sees absent keys.
  registry.call(cmd->get<std::string>(), args == parsed.end() ? json::object() : *args,
                [page, id = *id](Result<ordered_json> reply) { page->run(reply_script(id, reply)); });
}

void PageEvents::attach(std::shared_ptr<ScriptTarget> page) {
  std::lock_guard lock(mutex_);
  pages_.push_back(std::move(page));
}

void PageEvents::emit(std::string_view event, const ordered_json& payload) {
  const std::string script = event_script(event, payload);
  std::lock_guard lock(mutex_);
  // The script is built before the lock is taken, so only the fan-out is serialised; a page
  // attached later does not receive earlier events.
  for (const auto& page : pages_) page->run(script);
}

}  // namespace kiln
