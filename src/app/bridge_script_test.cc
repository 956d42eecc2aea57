/*
 * Pins the exact text script_json produces for awkward strings and checks that every output byte
 * is ASCII. It then checks that structured values round-trip with their key order kept, and that
 * reply and event scripts take the expected form.
 */
#include "app/bridge_script.h"

#include <gtest/gtest.h>

namespace kiln {
namespace {

TEST(ScriptJson, LeavesNothingThatCouldEndOrBreakAScript) {
  const struct {
    std::string text;
    std::string encoded;
  } cases[] = {
      {"plain", R"("plain")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\path)", R"("C:\\path")"},
      {"</script><script>alert(1)</script>", R"("\u003c/script>\u003cscript>alert(1)\u003c/script>")"},
      {"line\u2028para\u2029end", R"("line\u2028para\u2029end")"},
      {"caf\u00e9 \u65e5\u672c", R"("caf\u00e9 \u65e5\u672c")"},
      {"\U0001F525", R"("\ud83d\udd25")"},
      {"tab\tnew\nline", R"("tab\tnew\nline")"},
      {std::string("nul\0byte", 8), R"("nul\u0000byte")"},
      {"bad \xff byte", R"("bad \ufffd byte")"},
  };
  for (const auto& c : cases) {
    const std::string encoded = script_json(c.text);
    EXPECT_EQ(encoded, c.encoded);
    // Beyond the exact match, each byte must be below 0x80, which rules out raw line separators
    // and invalid bytes.
    for (const char ch : encoded) EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << encoded;
  }
}

TEST(ScriptJson, KeepsValuesAndKeyOrder) {
  // The "<" key and the empty key show that escaping reaches object keys too, and parsing the
  // result back shows the escapes still mean the same value.
  const ordered_json value = {{"zeta", {1, 2.5, nullptr, true}}, {"alpha", {{"<", ">"}}}, {"", ""}};
  const std::string encoded = script_json(value);
  EXPECT_EQ(encoded, R"({"zeta":[1,2.5,null,true],"alpha":{"\u003c":">"},"":""})");
  EXPECT_EQ(ordered_json::parse(encoded), value);
}

TEST(BridgeScripts, ReplyAndEventCalls) {
  EXPECT_EQ(reply_script("s-1", ordered_json{{"ok", 1}}), R"(window.__KILN__._reply("s-1",true,{"ok":1});)");
  EXPECT_EQ(reply_script(7, ordered_json(nullptr)), R"(window.__KILN__._reply(7,true,null);)");
  // A failed result becomes the rejection value as a JSON string, with ok set to false.
  EXPECT_EQ(reply_script("s-2", fail("command x not found")),
            R"(window.__KILN__._reply("s-2",false,"command x not found");)");
  EXPECT_EQ(event_script("flash-done", ordered_json{{"success", false}, {"message", "</script>"}}),
            R"(window.__KILN__._event("flash-done",{"success":false,"message":"\u003c/script>"});)");
}

}  // namespace
}  // namespace kiln
