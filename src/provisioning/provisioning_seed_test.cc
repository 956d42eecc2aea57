/*
 * Pins the exact seed bytes for both layouts, the hostname rule and the serialization failure. Any
 * change in key order, escaping, indentation or the trailing newline shows up here.
 */
#include "provisioning/provisioning_seed.h"

#include <gtest/gtest.h>

namespace kiln {
namespace {

TEST(ProvisioningSeed, Pi4SeedHasItsKeysInOrderAndNoEnrollment) {
  // The quotes in the password appear escaped with backslashes in the file, so the JSON stays
  // valid.
  const auto bytes = seed_file_bytes(provisioning_seed_v1("pass \"word\"", "tskey-auth-1"));
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes,
            "{\n"
            "  \"version\": \"1\",\n"
            "  \"wifi_ssid\": \"selfhosted-enterprise\",\n"
            "  \"wifi_psk\": \"pass \\\"word\\\"\",\n"
            "  \"tailnet_login_server\": \"https://tailnet.marrowick.network\",\n"
            "  \"tailnet_auth_key\": \"tskey-auth-1\",\n"
            "  \"tailnet_hostname\": \"tovrin-pell\"\n"
            "}");
}

TEST(ProvisioningSeed, Pi5SeedCarriesTheEnrollmentAndNoWifi) {
  // The id mixes cases and dashes so the hostname's filtering shows. The non-ASCII token passes
  // through unescaped as UTF-8.
  const Enrollment enrollment{"ab12CD34-ef56-7890-abcd", "device-tøken"};
  const auto bytes = seed_file_bytes(provisioning_seed_v2("tskey-auth-2", enrollment, "http://127.0.0.1:8/api/tovrin"));
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes,
            "{\n"
            "  \"version\": \"2\",\n"
            "  \"network_profile\": \"ethernet-only\",\n"
            "  \"tailnet_login_server\": \"https://tailnet.marrowick.network\",\n"
            "  \"tailnet_auth_key\": \"tskey-auth-2\",\n"
            "  \"tailnet_hostname\": \"tovrin-pell-ab12CD34\",\n"
            "  \"adoption_url\": \"http://127.0.0.1:8/api/tovrin/adopt\",\n"
            "  \"enrollment_id\": \"ab12CD34-ef56-7890-abcd\",\n"
            "  \"enrollment_token\": \"device-tøken\"\n"
            "}");
}

TEST(ProvisioningSeed, HostNameTakesTheFirstEightLettersAndDigitsOfTheId) {
  const struct {
    const char* id;
    const char* name;
  } cases[] = {
      {"ab-12_CD-34ef-5678", "tovrin-pell-ab12CD34"},
      {"a-b-c", "tovrin-pell-abc"},
      {"", "tovrin-pell-"},
      {"é1ü2-3", "tovrin-pell-123"},  // letters outside ASCII are skipped, not split
  };
  for (const auto& c : cases) EXPECT_EQ(tailnet_hostname_for(c.id), c.name) << c.id;
}

TEST(ProvisioningSeed, TextThatIsNotUtf8CannotBeWritten) {
  // Bytes that are not valid UTF-8 make the serializer throw, and the caller sees only this fixed
  // message.
  const auto bytes = seed_file_bytes(provisioning_seed_v1(std::string("\xff\xfe"), "key"));
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), "could not serialize the per-card provisioning seed");
}

}  // namespace
}  // namespace kiln
