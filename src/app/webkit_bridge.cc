#include "app/webkit_bridge.h"

#include <sodium.h>

#include <string.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "app/asset_scheme.h"
#include "app/bridge_script.h"

namespace kiln {
namespace {

// Holds the view only weakly: a script for a view that is gone is dropped.
class WebViewTarget : public ScriptTarget, public std::enable_shared_from_this<WebViewTarget> {
 public:
  WebViewTarget() { g_weak_ref_init(&view_, nullptr); }
  ~WebViewTarget() override { g_weak_ref_clear(&view_); }
  WebViewTarget(const WebViewTarget&) = delete;
  WebViewTarget& operator=(const WebViewTarget&) = delete;

  void set_view(WebKitWebView* view) { g_weak_ref_set(&view_, view); }

  // Always through an idle source on the default main context rather than
  // g_main_context_invoke, which runs the function on the calling thread
  // whenever the main context happens to be unowned at that moment. Sources
  // of one priority run in the order they were added, so events keep theirs.
  void run(std::string script) override {
    auto* pending = new Pending{shared_from_this(), std::move(script)};
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, deliver, pending, [](gpointer data) { delete static_cast<Pending*>(data); });
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
  }

  // The page currently shown is ours, so its messages may reach the back end.
  bool shows_our_page() {
    auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&view_));
    if (view == nullptr) return false;
    const char* uri = webkit_web_view_get_uri(view);
    const std::string origin = std::string(kAppOrigin) + "/";
    const bool ours = uri != nullptr && std::string(uri).starts_with(origin);
    g_object_unref(view);
    return ours;
  }

 private:
  struct Pending {
    std::shared_ptr<WebViewTarget> target;
    std::string script;
  };

  static gboolean deliver(gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(&pending->target->view_));
    if (view != nullptr) {
      webkit_web_view_evaluate_javascript(view, pending->script.data(), static_cast<gssize>(pending->script.size()),
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
      g_object_unref(view);
    }
    return G_SOURCE_REMOVE;
  }

  GWeakRef view_;
};

struct Channel {
  CommandRegistry& registry;
  std::string token;
  std::shared_ptr<WebViewTarget> page;
};

// Known only to the bridge script in our page's top frame. WebKitGTK says
// neither which frame posted a message nor lets a handler be hidden from
// subframes, so the token is what tells our page's calls from a frame's.
std::string new_page_token() {
  std::array<unsigned char, 32> bytes;
  randombytes_buf(bytes.data(), bytes.size());
  std::array<char, bytes.size() * 2 + 1> hex;
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  return hex.data();
}

void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* channel = static_cast<Channel*>(data);
  if (!channel->page->shows_our_page()) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  dispatch_message(channel->registry, text, channel->token, channel->page);
  ::explicit_bzero(text, std::strlen(text));  // a call's arguments may hold a password
  g_free(text);
}

}  // namespace

WebKitWebView* new_bridged_view(WebKitWebContext* context, CommandRegistry& registry, PageEvents& events,
                                bool automation) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string token = new_page_token();
  const std::string source = bridge_user_script(token);
  const std::string our_pages = std::string(kAppOrigin) + "/*";
  const char* const allow[] = {our_pages.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  auto page = std::make_shared<WebViewTarget>();
  const std::string signal = std::string("script-message-received::") + kBridgeChannel;
  g_signal_connect_data(
      content, signal.c_str(), G_CALLBACK(on_message), new Channel{registry, std::move(token), page},
      [](gpointer data, GClosure*) { delete static_cast<Channel*>(data); }, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler(content, kBridgeChannel);

  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                   "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  page->set_view(view);
  events.attach(page);
  return view;
}

}  // namespace kiln
