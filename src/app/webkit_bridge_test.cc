/*
 * Exercises the page bridge end to end: a test page loaded in a bridged web view calls commands in
 * a CommandRegistry through window.__KILN__.invoke, and receives events emitted on PageEvents
 * through listen. The fixture registers a sync handler that counts its runs, an echo and a failing
 * handler that carry awkward text, and a blocking handler whose job sleeps by host length or
 * throws. SetUp then loads the app's home page. Tests drive the page with eval and wait_for and
 * compare the JSON that comes back, covering error texts, reply routing, escaping, event order
 * across threads, closed pages and foreign or framed callers.
 */
#include "app/webkit_bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/asset_scheme.h"
#include "app/bridge_script.h"
#include "tests/support/test_page.h"

namespace kiln {
namespace {

using namespace std::chrono_literals;

using testing::spin_until;
using testing::TestPage;

// Texts that must cross the bridge unchanged in both directions.
const ordered_json kAwkward = {
    {"quote", "say \"hi\""},
    {"backslash", "C:\\temp\\new"},
    {"script", "</script><script>window.pwned = true</script>"},
    {"separators", "a\u2028b\u2029c"},
    {"unicode", "Zürich · 日本語 · 🔥"},
    {"controls", "tab\there\nnew line\r"},
    {"nested", {{"list", {1, -2.5, nullptr, true, ""}}}},
};

// Each test gets a fresh registry, event hub and loaded page, so handler_runs starts at zero.
class WebKitBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter rises only after both arguments have parsed, so handler_runs counts the calls
    // that got past argument checking. The reply is host, dash, name: name id with hostname pell
    // gives pell-id.
    registry.add_sync("ssh_key_name_clean", [this](const Args& args) -> Result<ordered_json> {
      auto name = args.string("name");
      // A bad or missing argument returns the argument's error as the handler's result; the tests
      // expect that text as the page's rejection reason.
      if (!name) return std::move(name).take_error();
      auto host = args.string("hostname");
      if (!host) return std::move(host).take_error();
      ++handler_runs;
      return ordered_json(*host + "-" + *name);
    });
    // Returns the whole awkward object, so every escaping case must survive the trip to the page.
    registry.add_sync("echo", [](const Args&) -> Result<ordered_json> { return kAwkward; });
    // Fails with the script-breaking text, so error replies are checked for escaping as well.
    registry.add_sync("fails", [](const Args&) -> Result<ordered_json> { return fail(kAwkward["script"]); });
    // The second argument is put in front of a thrown exception's text, as the boom case expects.
    // The hostname is checked here, before any job exists.
    registry.add_blocking("ssh_generate", "key generation crashed: ", [](const Args& args) -> Result<CommandRegistry::Job> {
      auto host = args.string("hostname");
      if (!host) return std::move(host).take_error();
      // The job owns a copy of the host because it runs after this handler has returned.
      return CommandRegistry::Job([host = *host]() -> Result<ordered_json> {
        if (host == "boom") throw std::runtime_error("ssh-keygen vanished");
        // The job sleeps 20 ms per character: aaaaaa takes 120 ms, aaaa 80 ms and aa 40 ms, so
        // later calls finish first.
        std::this_thread::sleep_for(std::chrono::milliseconds(host.size() * 20));
        return ordered_json("key for " + host);
      });
    });
    // Loading the home page is what gives each test a window.__KILN__ to call.
    page.load(kAppHome);
  }

  // Calls `cmd` from the page and answers {"ok": value} or {"error": reason}.
  json invoke(const std::string& cmd, const std::string& args_js) {
    // script_json quotes the command for JavaScript, while args_js goes in raw as an expression,
    // so cases can pass object literals or undefined. The try turns a rejection into {error:
    // reason} instead of a failed eval.
    return page.eval("try { return { ok: await window.__KILN__.invoke(" + script_json(cmd) + ", " + args_js +
                     ") }; } catch (reason) { return { error: reason }; }");
  }

  CommandRegistry registry;
  PageEvents events;
  // The page is built from registry and events, which are declared above it so that they are
  // constructed first.
  TestPage page{registry, events};
  std::atomic<int> handler_runs = 0;
};

// The cases cover a good call, an unknown command, a misspelled key, a wrong type, undefined
// arguments, a number where a blocking command wants a string, and a job that throws.
TEST_F(WebKitBridgeTest, RegistryErrorsRejectWithTheirText) {
  const struct {
    const char* cmd;
    const char* args;
    json expected;
  } cases[] = {
      {"ssh_key_name_clean", R"({name: "id", hostname: "pell"})", {{"ok", "pell-id"}}},
      {"nope", "{}", {{"error", "command nope not found"}}},
      {"ssh_key_name_clean", R"({name: "id", hostName: "pell"})",
       {{"error", "invalid args `hostname` for command `ssh_key_name_clean`: command ssh_key_name_clean missing "
                  "required key hostname"}}},
      {"ssh_key_name_clean", R"({name: ["id"], hostname: "pell"})",
       {{"error", "invalid args `name` for command `ssh_key_name_clean`: invalid type: sequence, expected a string"}}},
      {"ssh_key_name_clean", "undefined",
       {{"error", "invalid args `name` for command `ssh_key_name_clean`: command ssh_key_name_clean missing "
                  "required key name"}}},
      {"ssh_generate", "{hostname: 7}",
       {{"error", "invalid args `hostname` for command `ssh_generate`: invalid type: number 7, expected a string"}}},
      {"ssh_generate", R"({hostname: "boom"})", {{"error", "key generation crashed: ssh-keygen vanished"}}},
  };
  // The streamed command and arguments name the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(invoke(c.cmd, c.args), c.expected) << c.cmd << " " << c.args;
  // Only the first case reaches the counter. The others fail on lookup or argument parsing, or go
  // to the blocking command.
  EXPECT_EQ(handler_runs, 1) << "the handler runs only with good arguments";
}

TEST_F(WebKitBridgeTest, EachCallSettlesOnceWithItsOwnReply) {
  // Blocking calls answer from pool threads, in the reverse order of the
  // calls; sync ones answer at once.
  const json settled = page.eval(R"js(
    const kiln = window.__KILN__;
    const counts = {};
    const calls = [];
    for (const host of ["aaaaaa", "aaaa", "aa"]) calls.push(["ssh_generate", { hostname: host }]);
    for (const name of ["x", "y"]) calls.push(["ssh_key_name_clean", { name, hostname: "h" }]);
    const results = await Promise.all(calls.map(([cmd, args], i) =>
      kiln.invoke(cmd, args).then((value) => { counts[i] = (counts[i] ?? 0) + 1; return value; })));
    await new Promise((resolve) => setTimeout(resolve, 200));
    return { results, counts };
  )js");
  // Results come back in call order even though the jobs finish in reverse, so each reply reaches
  // its own call.
  EXPECT_EQ(settled["results"], json::array({"key for aaaaaa", "key for aaaa", "key for aa", "h-x", "h-y"}));
  // The 200 ms wait gives any second settlement time to show up; each index must be counted
  // exactly once.
  EXPECT_EQ(settled["counts"], json({{"0", 1}, {"1", 1}, {"2", 1}, {"3", 1}, {"4", 1}}));
}

TEST_F(WebKitBridgeTest, AwkwardTextsCrossIntact) {
  // The whole object returns intact, including the separators, control characters and nested null.
  EXPECT_EQ(invoke("echo", "{}"), json({{"ok", kAwkward}}));
  EXPECT_EQ(invoke("fails", "{}"), json({{"error", kAwkward["script"]}}));
  // The page's own texts reach the back end unchanged too.
  EXPECT_EQ(invoke("ssh_key_name_clean", R"({name: "</script>\u2028\"\\é🔥", hostname: "h"})"),
            json({{"ok", "h-</script>\u2028\"\\é🔥"}}));

  // The listener stores each payload so the test can read it back after the event crosses.
  page.eval("window.got = []; window.__KILN__.listen('flash-done', (payload) => window.got.push(payload));");
  events.emit("flash-done", kAwkward);
  ASSERT_TRUE(page.wait_for("window.got.length === 1"));
  // A dump and parse turns the ordered value into plain json, so the comparison ignores key order.
  EXPECT_EQ(page.eval("return window.got[0];"), json::parse(kAwkward.dump()));
  // The script-breaking text must arrive as data; had it run, pwned would be true.
  EXPECT_EQ(page.eval("return window.pwned ?? false;"), false);
}

TEST_F(WebKitBridgeTest, EventsFromAWorkerThreadArriveInOrder) {
  // Two listeners are added and the second is removed at once through the function listen
  // returned, so it must receive nothing.
  page.eval(R"js(
    window.got = [];
    window.other = 0;
    window.__KILN__.listen("flash-progress", (payload) => window.got.push(payload));
    const stop = window.__KILN__.listen("flash-progress", () => window.other++);
    stop();
  )js");
  constexpr int kCount = 300;
  std::thread worker([this] {
    // The percent wraps through 0 to 100, while line carries the index so that order can be
    // checked.
    for (int i = 0; i < kCount; ++i) events.emit("flash-progress", {{"percent", i % 101}, {"line", std::to_string(i)}});
    // An event with no listener must be dropped without disturbing the flash-progress stream.
    events.emit("flash-phase", {{"phase", "write"}});  // nobody listens
  });
  // Waits for all 300 before joining, so the events are delivered while the worker is still
  // emitting or has just finished.
  ASSERT_TRUE(page.wait_for("window.got.length === " + std::to_string(kCount)));
  worker.join();
  json expected = json::array();
  for (int i = 0; i < kCount; ++i) expected.push_back({{"percent", i % 101}, {"line", std::to_string(i)}});
  // Every payload arrives, in emit order, despite crossing from the worker thread.
  EXPECT_EQ(page.eval("return window.got;"), expected);
  EXPECT_EQ(page.eval("return window.other;"), 0) << "an unlistened handler gets nothing";
}

TEST_F(WebKitBridgeTest, AClosedWindowLosesItsEventsAndLateRepliesQuietly) {
  // The 14-character host makes the job sleep 280 ms. The page closes before the reply exists.
  page.eval("window.__KILN__.invoke('ssh_generate', { hostname: 'slow-host-name' }); return null;");
  page.close();
  // The second page shares the registry and events, so it receives whatever the closed page would
  // have.
  TestPage next(registry, events);
  next.load(kAppHome);
  next.eval("window.got = []; window.__KILN__.listen('flash-progress', (payload) => window.got.push(payload.line));");
  std::thread worker([this] {
    for (int i = 0; i < 50; ++i) events.emit("flash-progress", {{"percent", i}, {"line", std::to_string(i)}});
  });
  worker.join();
  // All 50 events reach the open page, in order.
  ASSERT_TRUE(next.wait_for("window.got.length === 50"));
  EXPECT_EQ(next.eval("return window.got.join(',');"), [] {
    std::string lines;
    for (int i = 0; i < 50; ++i) lines += (i ? "," : "") + std::to_string(i);
    return lines;
  }());
  // The closed page's blocking reply lands meanwhile and goes nowhere.
  spin_until([] { return false; }, 400ms);
  // The surviving page is undisturbed by the reply meant for the closed one.
  EXPECT_EQ(next.eval("return document.title;"), "Test page");
}

TEST_F(WebKitBridgeTest, ForeignPagesCannotCallTheBackEnd) {
  // A page with a foreign base address posts a well-formed call straight to the message handler,
  // bypassing any bridge script.
  webkit_web_view_load_html(page.view(),
                            "<script>window.webkit.messageHandlers.kiln.postMessage("
                            "JSON.stringify({id: 1, cmd: 'ssh_key_name_clean', args: {name: 'n', hostname: 'h'}}));"
                            "</script>",
                            "https://example.invalid/");
  // Waits for the load to end, then gives a further 300 ms for any posted message to be handled.
  spin_until([this] { return !webkit_web_view_is_loading(page.view()); });
  spin_until([] { return false; }, 300ms);
  // The bridge script was not injected into the foreign page.
  EXPECT_EQ(page.eval("return typeof window.__KILN__;"), "undefined");
  // The handler never ran, so the direct post was refused.
  EXPECT_EQ(handler_runs, 0);
}

// Without the policy of the window or the page's Content Security Policy (a
// document given as text carries no header), so that only the bridge itself
// stands between a frame and the back end.
TEST_F(WebKitBridgeTest, FramesInsideOurPageCannotCallTheBackEnd) {
  // A call without a token.
  const std::string call = "JSON.stringify({id: 1, cmd: 'ssh_key_name_clean', args: {name: 'n', hostname: 'h'}})";
  // A call carrying a made-up token.
  const std::string guessed =
      "JSON.stringify({token: 'guess', id: 2, cmd: 'ssh_key_name_clean', args: {name: 'n', hostname: 'h'}})";
  // The frame reports whether it can see the channel, posts both calls, then tries the parent's
  // bridge. Cross-origin access from the data frame throws, and the catch reports that.
  const std::string frame_script =
      "<script>const channel = window.webkit?.messageHandlers?.kiln;"
      "parent.postMessage(channel ? 'has channel' : 'no channel', '*');"
      "channel?.postMessage(" +
      call + "); channel?.postMessage(" + guessed +
      ");"
      "try { parent.__KILN__.invoke('ssh_key_name_clean', {name: 'n', hostname: 'h'}); }"
      "catch (error) { parent.postMessage('no parent bridge', '*'); }</script>";
  // The top page records every message its frames send. The second iframe, from srcdoc, is
  // same-origin, to show that the bridge is absent there as well.
  const std::string html =
      "<script>window.heard = []; addEventListener('message', (e) => heard.push(e.data));"
      "</script><iframe src=\"data:text/html," +
      frame_script +
      "\"></iframe>"
      "<iframe id=same srcdoc=\"<p>same origin</p>\"></iframe>";
  bool finished = false;
  // The unary plus turns the captureless lambda into a plain function pointer for G_CALLBACK; it
  // sets the flag once loading finishes.
  const gulong handler = g_signal_connect(page.view(), "load-changed",
                                          G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                                            if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                                          }),
                                          &finished);
  webkit_web_view_load_html(page.view(), html.c_str(), "kiln://app/frames.html");
  ASSERT_TRUE(spin_until([&] { return finished; }));
  // Disconnected here so that the handler never writes through the pointer to this stack variable
  // later.
  g_signal_handler_disconnect(page.view(), handler);

  // Exactly two messages arrive: the channel report and the failed parent call.
  ASSERT_TRUE(page.wait_for("window.heard.length === 2")) << page.eval("return window.heard;");
  EXPECT_EQ(page.eval("return window.heard;"), json::array({"has channel", "no parent bridge"}))
      << "the frame reaches the channel, so the token is what stops it";
  EXPECT_EQ(page.eval("return typeof document.getElementById('same').contentWindow.__KILN__;"), "undefined")
      << "the bridge script is only in the top frame";
  // A grace period lets both posted frame calls be handled before the count is checked.
  spin_until([] { return false; }, 300ms);
  EXPECT_EQ(handler_runs, 0);
  // The top frame's own invoke still works after the refused frame calls.
  EXPECT_EQ(invoke("ssh_key_name_clean", R"({name: "id", hostname: "top"})"), json({{"ok", "top-id"}}))
      << "the top frame still calls";
  EXPECT_EQ(handler_runs, 1);
}

}  // namespace
}  // namespace kiln
