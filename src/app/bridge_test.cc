/*
 * Tests dispatch_message against a registry with two sync commands and one blocking command,
 * recording each script a page receives. signed_message adds the token the page's bridge script
 * would send. The tests show which messages are answered and which are dropped unanswered, that
 * argument errors stop a call before its work, and that a blocking command replies once from
 * another thread. A last test shows that PageEvents delivers each event only to pages attached
 * before it.
 */
#include "app/bridge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>

#include "app/bridge_script.h"

namespace kiln {
namespace {

using namespace std::chrono_literals;

// Records the scripts sent to one page.
class RecordingPage : public ScriptTarget {
 public:
  // Notifies while holding the lock, so wait_for sees each new script as it arrives.
  void run(std::string script) override {
    std::lock_guard lock(mutex_);
    scripts_.push_back(std::move(script));
    changed_.notify_all();
  }
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    // Waits at most five seconds and returns whatever has arrived, so a missing reply shows up as
    // a failed comparison rather than a hang.
    changed_.wait_for(lock, 5s, [&] { return scripts_.size() >= count; });
    return scripts_;
  }
  std::vector<std::string> scripts() {
    std::lock_guard lock(mutex_);
    return scripts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> scripts_;
};

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // handler_runs rises only after the name argument parses, so a call with a missing or wrongly
    // typed name leaves it unchanged.
    registry.add_sync("ssh_key_name_clean", [this](const Args& args) -> Result<ordered_json> {
      auto name = args.string("name");
      if (!name) return std::move(name).take_error();
      ++handler_runs;
      return ordered_json(*name + "-clean");
    });
    registry.add_sync("catalog", [](const Args&) -> Result<ordered_json> { return ordered_json::array(); });
    // The job sleeps 50 ms, so a sync call dispatched just after it replies first.
    registry.add_blocking("ssh_generate", "key generation crashed: ", [](const Args&) -> Result<CommandRegistry::Job> {
      return CommandRegistry::Job([]() -> Result<ordered_json> {
        std::this_thread::sleep_for(50ms);
        return ordered_json("generated");
      });
    });
  }

  // The page's messages as its bridge script sends them, with the token.
  static std::string signed_message(std::string_view message) {
    // Replaces the opening brace with one followed by the token field, so {"id":2} becomes
    // {"token":"t0k3n","id":2}.
    return std::string(R"({"token":"t0k3n",)") + std::string(message.substr(1));
  }
  void dispatch(std::string_view message) { dispatch_message(registry, signed_message(message), "t0k3n", page); }

  CommandRegistry registry;
  std::shared_ptr<RecordingPage> page = std::make_shared<RecordingPage>();
  int handler_runs = 0;
};

TEST_F(DispatchTest, AnswersEachCallByItsId) {
  const struct {
    const char* message;
    std::string reply;
  } cases[] = {
      {R"({"id":"a-1","cmd":"ssh_key_name_clean","args":{"name":"pell"}})",
       reply_script("a-1", ordered_json("pell-clean"))},
      {R"({"id":2,"cmd":"catalog"})", reply_script(2, ordered_json::array())},
      {R"({"id":"a-3","cmd":"nope","args":{}})", reply_script("a-3", fail("command nope not found"))},
      {R"({"id":"a-4","cmd":"ssh_key_name_clean","args":{"Name":"pell"}})",
       reply_script("a-4", fail("invalid args `name` for command `ssh_key_name_clean`: command "
                                "ssh_key_name_clean missing required key name"))},
      {R"({"id":"a-5","cmd":"ssh_key_name_clean","args":{"name":42}})",
       reply_script("a-5", fail("invalid args `name` for command `ssh_key_name_clean`: invalid type: "
                                "number 42, expected a string"))},
      {R"({"id":"a-6","args":{}})", reply_script("a-6", fail("the page sent a call without a command name"))},
  };
  for (const auto& c : cases) {
    // A fresh page for each case, so each message must produce exactly one script of its own.
    page = std::make_shared<RecordingPage>();
    dispatch(c.message);
    EXPECT_EQ(page->scripts(), std::vector<std::string>{c.reply}) << c.message;
  }
  // Only a-1 reaches the counted step; a-4 and a-5 fail on their name argument first.
  EXPECT_EQ(handler_runs, 1) << "argument errors come before the handler";
}

TEST_F(DispatchTest, DropsMessagesThatCannotBeAnswered) {
  // Each message fails a different check: empty input, invalid JSON, not an object, no id, a null
  // id, a fractional id, an object id.
  for (const char* message :
       {"", "not json", "[1,2]", R"({"token":"t0k3n","cmd":"catalog"})",
        R"({"token":"t0k3n","id":null,"cmd":"catalog"})", R"({"token":"t0k3n","id":1.5,"cmd":"catalog"})",
        R"({"token":"t0k3n","id":{},"cmd":"catalog"})"}) {
    dispatch_message(registry, message, "t0k3n", page);
  }
  EXPECT_TRUE(page->scripts().empty());
}

// A frame inside the page can post to the channel but never had the token.
TEST_F(DispatchTest, DropsMessagesWithoutThePagesToken) {
  const std::string call = R"("id":"f-1","cmd":"ssh_key_name_clean","args":{"name":"x"}})";
  for (const std::string& message : {"{" + call, R"({"token":"guess",)" + call, R"({"token":"",)" + call,
                                     R"({"token":["t0k3n"],)" + call, R"({"token":"t0k3n ",)" + call}) {
    dispatch_message(registry, message, "t0k3n", page);
  }
  // An empty expected token refuses every message, even one carrying an equally empty token.
  dispatch_message(registry, R"({"token":"",)" + call, "", page);
  EXPECT_TRUE(page->scripts().empty());
  EXPECT_EQ(handler_runs, 0) << "nothing started";
}

TEST_F(DispatchTest, BlockingCommandRepliesOnceFromAnotherThread) {
  dispatch(R"({"id":"b-1","cmd":"ssh_generate","args":{}})");
  dispatch(R"({"id":"b-2","cmd":"catalog"})");
  // The sync reply comes first: the blocking one is still working.
  EXPECT_EQ(page->wait_for(2), (std::vector<std::string>{reply_script("b-2", ordered_json::array()),
                                                         reply_script("b-1", ordered_json("generated"))}));
  // Waits past the blocking job's end to show that no second reply follows.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(page->scripts().size(), 2u);
}

TEST(PageEvents, SendsEachEventToEveryAttachedPageInOrder) {
  PageEvents events;
  auto first = std::make_shared<RecordingPage>();
  auto second = std::make_shared<RecordingPage>();
  // No page is attached yet, so this event reaches no one.
  events.emit("flash-phase", {{"phase", "prepare"}});  // no page yet: lost
  events.attach(first);
  events.emit("flash-progress", {{"percent", 1}, {"line", "a"}});
  events.attach(second);
  events.emit("flash-progress", {{"percent", 2}, {"line", "b"}});
  const std::string one = event_script("flash-progress", {{"percent", 1}, {"line", "a"}});
  const std::string two = event_script("flash-progress", {{"percent", 2}, {"line", "b"}});
  EXPECT_EQ(first->scripts(), (std::vector<std::string>{one, two}));
  // The second page receives only the event emitted after it was attached.
  EXPECT_EQ(second->scripts(), std::vector<std::string>{two});
}

}  // namespace
}  // namespace kiln
