/*
 * Tests the adoption client against a local fake service and a fake op. Each test builds an
 * AdoptionFixture: a temporary tree holding the token file, a bin folder whose op answers the
 * adoption token reference, the temporary folder for header files, and the service. Tests check
 * the requests the service recorded, the exact errors, and that no header file remains afterwards.
 * The failure tables build a new fixture for each case, so neither files nor recorded requests
 * carry from one case into the next.
 */
#include "provisioning/adoption_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "base/files.h"
#include "provisioning/op_credentials.h"
#include "tests/support/adoption_server.h"
#include "tests/support/fake_program.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using testing::AdoptionAnswer;
using testing::AdoptionServer;
using testing::FakeProgram;
using testing::TempDir;

constexpr const char* kPi5 = "tovrin-pell-pi5-arm64";
constexpr const char* kManifest =
    R"({"schema":"brenlowe.appliance-image/1","id":"tovrin-pell-pi5-arm64","version":"0.2.0-preview.1",)"
    R"("os":"Fedora IoT 44","arch":"aarch64","boards":["pi5"],"compressed_bytes":10,"uncompressed_bytes":20,)"
    R"("sha256":"ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef0123456789"})";

// A home with the 1Password token, a fake `op` that answers the adoption
// token, a private temporary folder, and the service.
struct AdoptionFixture {
  TempDir dir;
  std::string home = dir / "home";
  std::string temp = dir / "tmp";
  std::string bin = dir / "bin";
  // Members initialise in declaration order; temp and bin come before tools because make_tools
  // creates those folders.
  Tools tools = make_tools();
  FakeProgram op{bin, "op"};
  // The service shares the temporary folder, and the tests read each header file's path, mode and
  // kept contents back from it.
  AdoptionServer server{dir / "service", temp};
  AdoptionService service{tools, home, temp, server.base_url()};

  AdoptionFixture() {
    dir.write("home/.gantry/op-token-gantry", "service-account-token\n");
    // op answers "bearer-123\n" and read_op trims it, so the service should see "Bearer
    // bearer-123".
    op.on({"read", kAdoptionTokenReference, "--account", "*"}, {"bearer-123\n"});
  }
  Tools make_tools() {
    std::filesystem::create_directories(temp);
    std::filesystem::create_directories(bin);
    Tools t;
    t.optional_tool_dirs = {bin};
    return t;
  }
  std::string image() {
    // Only the manifest is written; create_enrollment reads nothing but <path>.manifest.json, so
    // the image itself need not exist.
    const std::string path = dir / "images/Tovrin-Pell-44-Pi5-CM5-aarch64.raw.xz";
    dir.write("images/Tovrin-Pell-44-Pi5-CM5-aarch64.raw.xz.manifest.json", kManifest);
    return path;
  }
  // No request left its header file behind.
  bool no_header_files() const {
    for (const auto& entry : std::filesystem::directory_iterator(temp)) {
      // Any name with the request-file prefix counts as left behind.
      if (entry.path().filename().string().starts_with("brenlowe-adoption-")) return false;
    }
    return true;
  }
};

TEST(CreateEnrollment, RegistersTheBurnWithTheTokenOnlyInAPrivateHeaderFile) {
  AdoptionFixture f;
  // Nothing masks a mode the file is created with: it must be private from its first moment.
  const mode_t mask = ::umask(0);
  auto enrollment = create_enrollment(f.service, kPi5, f.image());
  ::umask(mask);
  ASSERT_TRUE(enrollment.ok()) << enrollment.error();
  EXPECT_EQ(enrollment->enrollment_id, "ab12CD34-ef56-7890-abcd");
  EXPECT_EQ(enrollment->enrollment_token, "device-secret-token");

  const auto requests = f.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/tovrin/burns");
  EXPECT_EQ(requests[0].authorization, "Bearer bearer-123");
  EXPECT_EQ(requests[0].content_type, "application/json");
  // Keys in this order, the digest as the manifest writes it.
  EXPECT_EQ(
      requests[0].body,
      R"({"image_id":"tovrin-pell-pi5-arm64","image_sha256":"ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef0123456789","image_version":"0.2.0-preview.1"})");
  // One header file per request, ending in .headers and still mode 0600 as created.
  ASSERT_EQ(requests[0].header_files.size(), 1u);
  EXPECT_TRUE(requests[0].header_files[0].first.ends_with(".headers"));
  EXPECT_EQ(requests[0].header_files[0].second, 0600);
  EXPECT_TRUE(f.no_header_files());
  // Zeroed before it was removed: a link kept to it holds no token.
  const auto kept = f.server.kept_header_files();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_FALSE(kept[0].empty());
  // find_first_not_of returns npos only when every byte is NUL, and the non-empty check above
  // ensures there were bytes to test.
  EXPECT_EQ(kept[0].find_first_not_of('\0'), std::string::npos);
}

TEST(CreateEnrollment, EveryFailureIsClearAndLeavesNoHeaderFile) {
  // 2 << 20 puts 2 MiB of 'x' in the token, twice the answer limit, so the overflow check trips.
  const std::string huge =
      std::string(R"({"enrollment_id":"0123456789abcdef","enrollment_token":")") + std::string(2 << 20, 'x') + "\"}";
  struct Case {
    const char* name;
    AdoptionAnswer answer;
    const char* error;  // a prefix of the error
  } cases[] = {
      {"HTTP 500", {500, "boom"}, "adoption service unavailable: curl: (22) The requested URL returned error: 500"},
      {"not JSON", {200, "<html>busy</html>", "text/html"}, "adoption service returned invalid JSON"},
      {"JSON of another kind",
       {200, R"(["ab12CD34-ef56-7890-abcd"])"},
       "adoption service did not return a valid enrollment"},
      {"id a number",
       {200, R"({"enrollment_id":1234567890123456789,"enrollment_token":"t"})"},
       "adoption service did not return a valid enrollment"},
      {"token missing",
       {200, R"({"enrollment_id":"0123456789abcdef"})"},
       "adoption service did not return a valid enrollment"},
      {"id with a slash",
       {200, R"({"enrollment_id":"0123456789/abcdef","enrollment_token":"t"})"},
       "adoption service did not return a valid enrollment"},
      {"id with dots",
       {200, R"({"enrollment_id":"../../0123456789ab","enrollment_token":"t"})"},
       "adoption service did not return a valid enrollment"},
      {"id with spaces",
       {200, R"({"enrollment_id":"0123456789 abcdef","enrollment_token":"t"})"},
       "adoption service did not return a valid enrollment"},
      {"id with an underscore",
       {200, R"({"enrollment_id":"ab-12_CD-34ef-5678","enrollment_token":"t"})"},
       "adoption service did not return a valid enrollment"},
      {"empty token",
       {200, R"({"enrollment_id":"0123456789abcdef","enrollment_token":""})"},
       "adoption service did not return a valid enrollment"},
      {"id too short",
       {200, R"({"enrollment_id":"abc","enrollment_token":"t"})"},
       "adoption service did not return a valid enrollment"},
      {"repeated key",
       {200, R"({"enrollment_id":"0123456789abcdef","enrollment_token":"t","enrollment_id":"fedcba9876543210"})"},
       "adoption service returned invalid JSON"},
      {"huge body", {200, huge}, "adoption service answered with more than 1 MiB"},
  };
  // A new fixture for each case, so the header-file check and the service's answer belong to that
  // case alone.
  for (const auto& c : cases) {
    AdoptionFixture f;
    f.server.answer("burns", c.answer);
    auto enrollment = create_enrollment(f.service, kPi5, f.image());
    ASSERT_FALSE(enrollment.ok()) << c.name;
    EXPECT_TRUE(enrollment.error().starts_with(c.error)) << c.name << ": " << enrollment.error();
    EXPECT_TRUE(f.no_header_files()) << c.name;
  }
}

TEST(CreateEnrollment, StopsBeforeTheServiceWithoutManifestOrCredential) {
  struct Case {
    const char* name;
    std::function<void(AdoptionFixture&)> arrange;
    const char* error;
  } cases[] = {
      {"no manifest", [](AdoptionFixture& f) { std::filesystem::remove(f.image() + ".manifest.json"); },
       "Brenlowe OS Pell release manifest is missing"},
      {"manifest not JSON",
       [](AdoptionFixture& f) { f.dir.write("images/Tovrin-Pell-44-Pi5-CM5-aarch64.raw.xz.manifest.json", "{"); },
       "Brenlowe OS Pell release manifest is invalid"},
      {"no token file", [](AdoptionFixture& f) { std::filesystem::remove(f.home + "/.gantry/op-token-gantry"); },
       "the read-only GANTRY 1Password service token is unavailable"},
      {"op fails",
       [](AdoptionFixture& f) {
         // A temporary FakeProgram at the same path replaces the fixture's op with one that always
         // fails.
         FakeProgram(f.bin, "op").otherwise({"", 1, "[ERROR] item not found"});
       },
       "could not read the approved provisioning credential"},
      {"curl missing", [](AdoptionFixture& f) { f.tools.curl = f.dir / "no-curl"; },
       "could not contact the adoption service: "},
  };
  for (const auto& c : cases) {
    AdoptionFixture f;
    // The manifest is written before arrange, so the first two cases can remove or overwrite it.
    f.image();
    c.arrange(f);
    // The path is spelled out because f.image() would rewrite the manifest that arrange changed.
    auto enrollment = create_enrollment(f.service, kPi5, f.dir / "images/Tovrin-Pell-44-Pi5-CM5-aarch64.raw.xz");
    ASSERT_FALSE(enrollment.ok()) << c.name;
    EXPECT_TRUE(enrollment.error().starts_with(c.error)) << c.name << ": " << enrollment.error();
    // Each case stops before curl sends anything; in the curl-missing case the header file was
    // already written and must still be gone.
    EXPECT_TRUE(f.server.requests().empty()) << c.name;
    EXPECT_TRUE(f.no_header_files()) << c.name;
  }
}

TEST(CreateEnrollment, AServiceTooSlowIsCutOffByCurlsTimeLimit) {
  AdoptionFixture f;
  // The delayed answer must be ended by curl's own --max-time, exit 28, rather than by the process
  // backstop.
  f.server.answer("burns",
                  {200, R"({"enrollment_id":"0123456789abcdef","enrollment_token":"t"})", "application/json", 25});
  auto enrollment = create_enrollment(f.service, kPi5, f.image());
  ASSERT_FALSE(enrollment.ok());
  EXPECT_TRUE(enrollment.error().starts_with("adoption service unavailable: curl: (28)")) << enrollment.error();
  EXPECT_TRUE(f.no_header_files());
}

TEST(AdoptionStatus, ChecksTheIdBeforeRunningAnythingThenAnswersTheServiceUnchanged) {
  AdoptionFixture f;
  // "" and "abc" fail on length; the others are 16 characters or more but hold '_', '/', '.' or a
  // space.
  for (const char* bad : {"abc", "0123456789abcde_", "0123456789abcdef/../x", "0123456789 abcdef", ""}) {
    auto status = adoption_status(f.service, bad);
    ASSERT_FALSE(status.ok()) << bad;
    EXPECT_EQ(status.error(), "invalid enrollment id");
  }
  // No op call shows that the id is checked before the token is read.
  EXPECT_TRUE(f.op.calls().empty());
  EXPECT_TRUE(f.server.requests().empty());

  f.server.answer("status", {200, R"({"stage":"tailnet","zeta":1,"alpha":[true]})"});
  auto status = adoption_status(f.service, "0123456789abcdef");
  ASSERT_TRUE(status.ok()) << status.error();
  // Keys come back in the service's order, zeta before alpha, because the answer is passed on as
  // parsed.
  EXPECT_EQ(compact(*status), R"({"stage":"tailnet","zeta":1,"alpha":[true]})");
  const auto requests = f.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/api/tovrin/burns/0123456789abcdef");
  EXPECT_EQ(requests[0].body, "");
  EXPECT_TRUE(f.no_header_files());
}

TEST(CurlJson, RefusesATokenThatWouldAddHeadersOfItsOwn) {
  AdoptionFixture f;
  // The CR fails the header check before any header file is made.
  auto answer = curl_json(f.tools, f.temp, "GET", f.server.base_url() + "/burns/0123456789abcdef",
                          "token\r\nX-Injected: yes", std::nullopt);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "the adoption service token is not a single line of text");
  EXPECT_TRUE(f.server.requests().empty());
  EXPECT_TRUE(f.no_header_files());
}

TEST(AdoptionBaseUrl, IsOursUnlessConfigured) {
  EXPECT_EQ(adoption_base_url(std::nullopt), "https://adopt.marrowick.network/api/tovrin");
  // An empty configured value falls back like an absent one.
  EXPECT_EQ(adoption_base_url(""), "https://adopt.marrowick.network/api/tovrin");
  EXPECT_EQ(adoption_base_url("http://127.0.0.1:9/api/tovrin"), "http://127.0.0.1:9/api/tovrin");
}

}  // namespace
}  // namespace kiln
