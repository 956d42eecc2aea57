/*
 * Tests the conversions in prefs.cc. They check that field order follows declaration order, that
 * missing and unknown keys are allowed while wrong types are not, and that only exact "unattended"
 * survives normalising. They also check that secrets keep absent, empty and given apart, and that
 * type errors never echo a secret's value.
 */
#include "settings/prefs.h"

#include <gtest/gtest.h>

namespace kiln {
namespace {

TEST(Prefs, SerialisesEveryFieldInDeclarationOrder) {
  Prefs prefs;
  prefs.mode = "unattended";
  prefs.wifi_hidden = true;
  // Every field is written even at its default, because to_json lists them all.
  EXPECT_EQ(compact(prefs.to_json()),
            R"({"mode":"unattended","remember":false,"admin_username":"","hostname":"","timezone":"",)"
            R"("keyboard":"","locale":"","ssh_enabled":false,"ssh_authorized_key":"","ssh_key_name":"",)"
            R"("wifi_ssid":"","wifi_country":"","wifi_hidden":true,"wifi_band":""})");
}

TEST(Prefs, ReadsMissingKeysAsDefaultsAndRejectsWrongTypes) {
  struct Case {
    const char* text;
    bool ok;
  };
  // An empty object gives defaults and extra keys are ignored, but a string flag, a null text, a
  // numeric flag or a top-level array fails.
  const Case cases[] = {
      {R"({})", true},
      {R"({"hostname":"lab","extra":[1,2]})", true},
      {R"({"remember":"yes"})", false},
      {R"({"hostname":null})", false},
      {R"({"wifi_hidden":1})", false},
      {R"([])", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prefs_from_json(json::parse(c.text)).ok(), c.ok) << c.text;
  }
  EXPECT_EQ(prefs_from_json(json::parse(R"({"hostname":"lab"})"))->hostname, "lab");
}

TEST(Prefs, NormalisingKeepsOnlyExactUnattended) {
  // Only the exact lowercase word survives; case variants, empty and other words all become
  // "attended".
  for (const auto& [mode, expected] : {std::pair{"unattended", "unattended"}, {"Unattended", "attended"},
                                       {"", "attended"}, {"attended", "attended"}, {"auto", "attended"}}) {
    Prefs prefs;
    prefs.mode = mode;
    EXPECT_EQ(normalised(prefs).mode, expected) << mode;
  }
}

TEST(SettingsInput, SecretsAreAbsentEmptyOrGiven) {
  const auto input = settings_input_from_json(
      json::parse(R"({"prefs":null,"luks_passphrase":"","admin_password":null,"wifi_psk":"hunter22"})"));
  ASSERT_TRUE(input.ok()) << input.error();
  EXPECT_EQ(input->prefs, Prefs{});
  EXPECT_EQ(input->luks_passphrase, "");
  EXPECT_EQ(input->admin_password, std::nullopt);
  EXPECT_EQ(input->wifi_psk, "hunter22");

  // A wrong-typed secret, a type error nested in prefs, and a non-object document must each fail.
  for (const char* bad : {R"({"wifi_psk":5})", R"({"prefs":{"remember":"no"}})", R"("text")"}) {
    EXPECT_FALSE(settings_input_from_json(json::parse(bad)).ok()) << bad;
  }
}

TEST(SettingsInput, TypeErrorsNameASecretsTypeButNeverItsValue) {
  // For secrets the message gives only the type name, while a non-secret field such as hostname
  // also shows the offending value.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"luks_passphrase":12345678})", "invalid type: number, expected a string for `luks_passphrase`"},
      {R"({"admin_password":true})", "invalid type: boolean, expected a string for `admin_password`"},
      {R"({"wifi_psk":["hunter22"]})", "invalid type: sequence, expected a string for `wifi_psk`"},
      {R"({"wifi_psk":{"psk":"hunter22"}})", "invalid type: map, expected a string for `wifi_psk`"},
      // Settings that are not secret keep naming the value.
      {R"({"prefs":{"hostname":12345678}})", "invalid type: number 12345678, expected a string for `hostname`"},
  };
  for (const auto& [text, expected] : cases) {
    const auto input = settings_input_from_json(json::parse(text));
    ASSERT_FALSE(input.ok()) << text;
    EXPECT_EQ(input.error(), expected);
  }
}

}  // namespace
}  // namespace kiln
