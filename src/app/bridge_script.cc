/*
 * Builds the JavaScript that lives in the page and the calls that reach it. The injected script
 * keeps pending calls by id and listeners by event, and the reply and event scripts call its
 * _reply and _event methods. Every value is embedded through script_json, so page text can never
 * end or break the script it sits in.
 */
#include "app/bridge_script.h"

namespace kiln {

std::string bridge_user_script(std::string_view token) {
  // The script returns early if __KILN__ already exists, then defines it as a frozen property that
  // cannot be overwritten, so page code cannot replace invoke. _reply ignores unknown or already
  // settled ids. Listeners are copied before dispatch, so a handler that unlistens does not
  // disturb the loop, and a throwing handler is rethrown in a microtask so the remaining handlers
  // still run.
  return R"js((() => {
  if (window.__KILN__) return;
  const channel = window.webkit.messageHandlers.kiln;
  const token = )js" +
         script_json(ordered_json(token)) + R"js(;
  // Ids differ between page loads, so a late reply never settles a newer call.
  const session = Math.random().toString(36).slice(2);
  let sequence = 0;
  const pending = new Map();
  const listeners = new Map();
  const report = (error) => queueMicrotask(() => { throw error; });
  Object.defineProperty(window, "__KILN__", {
    value: Object.freeze({
      invoke(cmd, args = {}) {
        return new Promise((resolve, reject) => {
          const id = `${session}-${++sequence}`;
          pending.set(id, { resolve, reject });
          try {
            channel.postMessage(JSON.stringify({ token, id, cmd, args }));
          } catch (error) {
            pending.delete(id);
            reject(String(error));
          }
        });
      },
      listen(event, handler) {
        const entry = { handler };
        if (!listeners.has(event)) listeners.set(event, new Set());
        listeners.get(event).add(entry);
        return () => {
          listeners.get(event)?.delete(entry);
        };
      },
      _reply(id, ok, value) {
        const call = pending.get(id);
        if (!call) return;
        pending.delete(id);
        if (ok) call.resolve(value);
        else call.reject(value);
      },
      _event(event, payload) {
        for (const entry of [...(listeners.get(event) ?? [])]) {
          try {
            entry.handler(payload);
          } catch (error) {
            report(error);
          }
        }
      },
    }),
  });
})();
)js";
}

std::string script_json(const ordered_json& value) {
  const std::string ascii = value.dump(-1, ' ', true, nlohmann::detail::error_handler_t::replace);
  // '<' occurs only inside strings, where \u003c means the same character.
  std::string out;
  out.reserve(ascii.size());
  for (const char c : ascii) {
    if (c == '<') {
      out += "\\u003c";
    } else {
      out += c;
    }
  }
  return out;
}

std::string reply_script(const json& id, const Result<ordered_json>& reply) {
  const ordered_json id_value(id);
  if (reply) return "window.__KILN__._reply(" + script_json(id_value) + ",true," + script_json(*reply) + ");";
  return "window.__KILN__._reply(" + script_json(id_value) + ",false," + script_json(reply.error()) + ");";
}

std::string event_script(std::string_view event, const ordered_json& payload) {
  return "window.__KILN__._event(" + script_json(ordered_json(event)) + "," + script_json(payload) + ");";
}

}  // namespace kiln
