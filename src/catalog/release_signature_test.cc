/*
 * Tests signature verification with signatures made by the minisign command-line tool, using a key
 * pair from the source tree's fixtures; both tests skip when minisign is not installed. From one
 * good signature the first test derives tampered variants: a changed key id, an edited trusted
 * comment, a base64 wrapper and broken wrappers. Each variant must give its exact error message.
 * The second test checks that the built-in key accepts a signature made with the fixture secret
 * key.
 */
#include "catalog/release_signature.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/files.h"
#include "base/text.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using kiln::testing::TempDir;

// KILN_SOURCE_DIR is defined when the tests are built, and fixtures are read from there.
const std::string kFixtures = std::string(KILN_SOURCE_DIR) + "/tests/fixtures";
constexpr const char* kMinisign = "/usr/bin/minisign";
constexpr const char* kFailed = "the release manifest signature FAILED verification";
// Ends in a line feed; the signed bytes must match exactly, so even an appended space fails.
const std::string kManifest = R"({"schema":"brenlowe.appliance-image/1","id":"tovrin-pell-arm64"})" "\n";

// The key line of a minisign public key file.
std::string key_line(const std::string& public_key_file) { return std::string(lines(*read_file(public_key_file))[1]); }

// `-w 0` keeps the output on one line. The run result is dereferenced without a check.
std::string base64(const std::string& bytes) {
  ProcessOptions options;
  options.input = bytes;
  auto encoded = run({"/usr/bin/base64", "-w", "0"}, options);
  return encoded->out;
}

// Signs with the real minisign, as a release is signed.
std::string sign(const TempDir& dir, const std::string& secret_key, const std::string& content,
                 const std::vector<std::string>& extra = {}) {
  // Each call rewrites manifest.json and its signature file in `dir`. `-t` sets the trusted
  // comment that other_comment later edits, and `extra` can add flags such as "-l" for a legacy
  // signature.
  const std::string file = dir.write("manifest.json", content);
  const std::string signature = dir / "manifest.json.minisig";
  std::vector<std::string> argv{kMinisign, "-S", "-s", secret_key, "-m", file, "-x", signature, "-t", "release 0.1.0"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  auto signed_ = run(argv);
  // Throws, so a failed signing cannot hand an empty signature to a case.
  if (!signed_ || !signed_->status.success()) throw std::runtime_error("minisign could not sign");
  return *read_file(signature);
}

TEST(ReleaseSignature, OnlyAPrehashedSignatureByTheKeyOverTheExactBytesAndItsCommentHolds) {
  // The whole test is skipped when minisign is not an executable at this path.
  if (::access(kMinisign, X_OK) != 0) GTEST_SKIP() << "minisign is not installed";
  TempDir dir;
  const std::string key = key_line(kFixtures + "/test-release-key.pub");
  const std::string secret = kFixtures + "/test-release-key.sec";
  const std::string good = sign(dir, secret, kManifest);
  // Makes a second key pair without a password (-W), used for the "signed by another key" case.
  ASSERT_TRUE(run({kMinisign, "-G", "-W", "-p", dir / "other.pub", "-s", dir / "other.sec"}).value().status.success());

  // The key id sits in bytes 2–9 of the signature line; the signatures do
  // not cover it, so only the key-id check can notice it changed.
  std::string other_key_id = good;
  {
    const auto all = lines(good);
    const std::string line(all[1]);
    ProcessOptions options;
    options.input = line;
    std::string bytes = run({"/usr/bin/base64", "-d"}, options).value().out;
    // XOR with 0x5A changes each of the 8 key-id bytes and keeps the length. The signatures stay
    // valid, so only the key-id comparison can refuse this variant.
    for (std::size_t i = 2; i < 10; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    // The re-encoded line replaces the original in place, so the file keeps its four lines.
    other_key_id.replace(other_key_id.find(line), line.size(), base64(bytes));
  }
  std::string other_comment = good;
  // Replaces the first occurrence of the 13-character comment text. The global signature then no
  // longer matches.
  other_comment.replace(other_comment.find("release 0.1.0"), 13, "release 9.9.9");
  // The whole file as one base64 text; the trailing line feed is trimmed before decoding.
  const std::string wrapped = base64(good) + "\n";

  struct Case {
    const char* name;
    std::string manifest;
    std::string signature;
    std::string key;
    std::string error;  // empty: verified
  };
  // Expected errors are compared exactly. For example, "RUR" is three characters, not valid padded
  // base64, and a 41-character wrapper is not a whole number of base64 groups.
  const Case cases[] = {
      {"a minisign signature file", kManifest, good, key, ""},
      {"the same file wrapped in base64, with a line feed", kManifest, wrapped, key, ""},
      {"a legacy signature over the bytes themselves", kManifest, sign(dir, secret, kManifest, {"-l"}), key, kFailed},
      {"signed by another key", kManifest, sign(dir, dir / "other.sec", kManifest), key, kFailed},
      {"a good signature naming another key id", kManifest, other_key_id, key, kFailed},
      {"a manifest changed after signing", kManifest + " ", good, key, kFailed},
      {"a trusted comment changed after signing", kManifest, other_comment, key, kFailed},
      {"a wrapper that is not UTF-8", kManifest, base64("\xff\xfe not text"), key,
       "the release manifest signature wrapper is not UTF-8"},
      {"a wrapper cut short", kManifest, wrapped.substr(0, 41), key, "the release manifest signature wrapper is invalid"},
      // "YWI=" is "ab"; in "YWJ=" the two bits the last character has spare are not zero.
      {"a wrapper with bits left over", kManifest, "YWJ=", key, "the release manifest signature wrapper is invalid"},
      {"a wrapper without its padding", kManifest, "YWI", key, "the release manifest signature wrapper is invalid"},
      {"a signature line cut short", kManifest,
       "untrusted comment: x\nRUR\ntrusted comment: release 0.1.0\nAAAA\n", key,
       "the release manifest signature is invalid"},
      {"lines missing", kManifest, "untrusted comment: only this line", key,
       "the release manifest signature is invalid"},
      {"a key that is not a minisign key", kManifest, good, "not a key", "the embedded release verification key is invalid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case passes its key explicitly, so the built-in key plays no part here.
    const Status verified = verify_manifest_signature(c.manifest, c.signature, c.key);
    if (c.error.empty()) {
      EXPECT_TRUE(verified.ok()) << verified.error();
    } else {
      ASSERT_FALSE(verified.ok());
      EXPECT_EQ(verified.error(), c.error);
    }
  }
}

// Passes only when the program was built with the key matching the fixture's secret key.
TEST(ReleaseSignature, TheBuiltInKeyOfATestBuildIsTheTestKey) {
  if (::access(kMinisign, X_OK) != 0) GTEST_SKIP() << "minisign is not installed";
  TempDir dir;
  const std::string signature = sign(dir, kFixtures + "/test-release-key.sec", kManifest);
  EXPECT_TRUE(verify_manifest_signature_with_key(kManifest, signature).ok());
  // The same signature over other bytes must fail with the shared message.
  EXPECT_EQ(verify_manifest_signature_with_key(kManifest + "x", signature).error(), kFailed);
}

}  // namespace
}  // namespace kiln
