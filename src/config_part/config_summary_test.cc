/*
 * Table-driven checks of describe_config: one table pairs documents that should be summarised with
 * the exact summary each gives, and one pairs documents that should be refused with the exact
 * message. The refusal cases step through the checks in the order describe_config makes them. Each
 * case passes every earlier check, so each message pins down one check.
 */
#include "config_part/config_summary.h"

#include <gtest/gtest.h>

namespace kiln {
namespace {

// A complete unattended document with `extra` members spliced in (later
// members of the same name win, as in the parser).
std::string document(const std::string& extra = "") {
  // Holds only the required members, each valid, so a test case changes just what `extra` adds.
  return R"({"mode":"unattended","admin":{"username":"ada","password_hash":"$6$salt$hash"},)"
         R"("luks_passphrase":"correct horse")" +
         (extra.empty() ? "" : "," + extra) + "}";
}

// The text between the admin part and "disk passphrase set" when every optional member is missing
// or unusable.
const std::string kDefaults = "· host legion5 (default) · no Wi-Fi · SSH off · America/New_York (default) ·";

TEST(DescribeConfig, SummarisesWhatTheInstallWillDo) {
  // The second case also carries members describe_config ignores (keyboard, locale, the Wi-Fi
  // psk), and none of them shows in the summary.
  const std::pair<std::string, std::string> cases[] = {
      {document(),
       "Unattended · admin “ada” · host legion5 (default) · no Wi-Fi · SSH off · America/New_York (default) · "
       "disk passphrase set"},
      {document(R"("hostname":"lab-7","timezone":"Europe/Oslo","wifi":{"ssid":"Home Net","psk":"hunter22"},)"
                R"("ssh":{"enabled":true,"authorized_key":"ssh-ed25519 AAAA"},"keyboard":"no","locale":"nb_NO")"),
       "Unattended · admin “ada” · host lab-7 · Wi-Fi “Home Net” · SSH on (key installed) · Europe/Oslo · "
       "disk passphrase set"},
      {document(R"("ssh":{"enabled":true,"authorized_key":""})"),
       "Unattended · admin “ada” · host legion5 (default) · no Wi-Fi · SSH on (no key) · America/New_York (default) · "
       "disk passphrase set"},
      {document(R"("ssh":{"enabled":true})"),
       "Unattended · admin “ada” · host legion5 (default) · no Wi-Fi · SSH on (no key) · America/New_York (default) · "
       "disk passphrase set"},
      {R"({"mode":"unattended","admin":{"username":"","password_hash":"$6$x"},"luks_passphrase":"ääääääää"})",
       "Unattended · admin “” " + kDefaults + " disk passphrase set"},
      // Values of the wrong kind count as missing.
      {document(R"("hostname":7,"timezone":null,"wifi":{"ssid":5},"ssh":{"enabled":"true","authorized_key":"k"})"),
       "Unattended · admin “ada” " + kDefaults + " disk passphrase set"},
      {document(R"("wifi":"Home Net","ssh":true)"), "Unattended · admin “ada” " + kDefaults + " disk passphrase set"},
  };
  for (const auto& [text, summary] : cases) {
    const auto described = describe_config(text);
    // An error is turned into "error: …" so that a wrong refusal still fails the comparison and
    // shows its message.
    EXPECT_EQ(described.ok() ? *described : "error: " + described.error(), summary) << text;
  }
}

TEST(DescribeConfig, RefusesADocumentThatIsNotACompleteUnattendedInstall) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "config is not valid JSON: syntax error at line 1, column 1"},
      {"{\"mode\":\n \"unattended\",\n \"luks_passphrase\": secret-passphrase}",
       "config is not valid JSON: syntax error at line 3, column 21"},
      {"{\"mode\":\"unattended\"} trailing", "config is not valid JSON: syntax error at line 1, column 25"},
      {"[1,2]", "config mode is '?', not unattended"},
      {R"({"mode":"attended"})", "config mode is 'attended', not unattended"},
      {R"({"mode":["unattended"]})", "config mode is '?', not unattended"},
      {R"({"mode":"unattended"})", "config has no admin username"},
      {R"({"mode":"unattended","admin":{"username":null,"password_hash":"$6$x"}})", "config has no admin username"},
      {R"({"mode":"unattended","admin":{"username":"ada"}})", "config has no sha512-crypt admin password hash"},
      {R"({"mode":"unattended","admin":{"username":"ada","password_hash":"$y$j9T$salt$hash"}})",
       "config has no sha512-crypt admin password hash"},
      {R"({"mode":"unattended","admin":{"username":"ada","password_hash":"$5$salt$hash"}})",
       "config has no sha512-crypt admin password hash"},
      {R"({"mode":"unattended","admin":{"username":"ada","password_hash":"$6$x"}})", "config has no disk passphrase"},
      {document(R"("luks_passphrase":"seven77")"), "config has no disk passphrase"},
      // Seven characters, fourteen bytes: the length counts characters.
      {document(R"("luks_passphrase":"äääääää")"), "config has no disk passphrase"},
      {document(R"("luks_passphrase":12345678)"), "config has no disk passphrase"},
  };
  for (const auto& [text, message] : cases) {
    const auto described = describe_config(text);
    // The "summary: " prefix keeps an unexpected success from matching any refusal message.
    EXPECT_EQ(described.ok() ? "summary: " + *described : described.error(), message) << text;
  }
}

}  // namespace
}  // namespace kiln
