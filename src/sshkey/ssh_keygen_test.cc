#include "sshkey/ssh_keygen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "base/files.h"
#include "base/text.h"
#include "platform/process.h"
#include "tests/support/fake_program.h"
#include "tests/support/temp_dir.h"

namespace kiln {
namespace {

using testing::FakeProgram;
using testing::TempDir;
namespace fs = std::filesystem;

constexpr const char* kPrivateKey =
    "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE KEY-----\n";

bool empty_folder(const std::string& path) { return fs::is_directory(path) && fs::is_empty(path); }

// A scripted ssh-keygen for the whole flow: the make-pair call logs its
// arguments, writes the canned key files and leaves a hard link to each
// outside the working folder, so the test can see what shredding left in them;
// the fingerprint call logs and prints its canned answer.
class ScriptedKeygen {
 public:
  ScriptedKeygen(const TempDir& dir, const std::string& private_key, const std::string& public_key,
                 const std::string& fingerprint_out, int fingerprint_status = 0)
      : dir_(dir), path_(dir / "bin/ssh-keygen") {
    fs::create_directories(dir / "witness");
    dir.write("canned/private", private_key);
    dir.write("canned/public", public_key);
    dir.write("canned/fingerprint", fingerprint_out);
    dir.write("bin/ssh-keygen",
              "#!/bin/bash\n"
              "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" +
                  log() +
                  "'\n"
                  "echo >> '" +
                  log() +
                  "'\n"
                  "if [ \"$1\" = -q ]; then\n"
                  "  cat '" +
                  (dir / "canned/private") +
                  "' > \"$9\"\n"
                  "  cat '" +
                  (dir / "canned/public") +
                  "' > \"$9.pub\"\n"
                  "  ln \"$9\" '" +
                  private_witness() +
                  "'\n"
                  "  ln \"$9.pub\" '" +
                  public_witness() +
                  "'\n"
                  "  exit 0\n"
                  "fi\n"
                  "cat '" +
                  (dir / "canned/fingerprint") +
                  "'\n"
                  "exit " +
                  std::to_string(fingerprint_status) + "\n");
    fs::permissions(path_, fs::perms::owner_all);
  }

  const std::string& path() const { return path_; }
  std::string log() const { return dir_ / "calls.log"; }
  std::string private_witness() const { return dir_ / "witness/private"; }
  std::string public_witness() const { return dir_ / "witness/public"; }
  std::vector<std::string> calls() const {
    const auto text = read_file(log()).value_or("");
    std::vector<std::string> out;
    for (const auto line : lines(text)) out.emplace_back(line);
    return out;
  }

 private:
  const TempDir& dir_;
  std::string path_;
};

class SshKeygenTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root); }

  TempDir dir;
  std::string root = dir / "tmp";
  Tools tools;
};

TEST_F(SshKeygenTest, MakesThePairWithTheExactArgumentsAndLeavesNothingBehind) {
  const std::string public_key = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIFake my-lab-key";
  ScriptedKeygen keygen(dir, kPrivateKey, "\n" + public_key + "\n\n", "256 SHA256:Zm9vYmFy my-lab-key (ED25519)\n");
  tools.ssh_keygen = keygen.path();

  const auto pair = generate(tools, root, "Legion 5!", "  My Lab Key!! ");

  ASSERT_TRUE(pair.ok()) << pair.error();
  EXPECT_EQ(pair->public_key, public_key);
  EXPECT_EQ(pair->private_key, kPrivateKey);  // not trimmed
  EXPECT_EQ(pair->fingerprint, "SHA256:Zm9vYmFy");
  EXPECT_EQ(pair->comment, "my-lab-key");
  EXPECT_EQ(pair->to_json().dump(), ordered_json({{"public_key", public_key},
                                                  {"private_key", kPrivateKey},
                                                  {"fingerprint", "SHA256:Zm9vYmFy"},
                                                  {"comment", "my-lab-key"}})
                                        .dump());

  const auto calls = keygen.calls();
  ASSERT_EQ(calls.size(), 2u);
  std::smatch match;
  const std::regex make_pair(R"(\[-q\]\[-t\]\[ed25519\]\[-N\]\[\]\[-C\]\[my-lab-key\]\[-f\]\[(.*)/id_ed25519\])");
  ASSERT_TRUE(std::regex_match(calls[0], match, make_pair)) << calls[0];
  const std::string work = match[1];
  EXPECT_EQ(calls[1], "[-l][-f][" + work + "/id_ed25519.pub]");
  EXPECT_TRUE(std::regex_match(work, std::regex(root + "/blos-ssh-" + std::to_string(::getpid()) + R"(-\d+-\d+)")))
      << work;

  EXPECT_TRUE(empty_folder(root));
  EXPECT_EQ(read_file(keygen.private_witness()).value_or("?"), std::string(std::string(kPrivateKey).size(), '\0'));
  EXPECT_EQ(read_file(keygen.public_witness()).value_or("?"), std::string(public_key.size() + 3, '\0'));
}

TEST_F(SshKeygenTest, EachGenerationGetsItsOwnFolder) {
  ScriptedKeygen keygen(dir, kPrivateKey, "ssh-ed25519 AAAA k\n", "");
  tools.ssh_keygen = keygen.path();
  ASSERT_TRUE(generate(tools, root, "h", "k").ok());
  fs::remove(keygen.private_witness());
  fs::remove(keygen.public_witness());
  ASSERT_TRUE(generate(tools, root, "h", "k").ok());

  const auto calls = keygen.calls();
  ASSERT_EQ(calls.size(), 4u);
  const std::regex counter(R"(\[-l\]\[-f\]\[.*-(\d+)/id_ed25519\.pub\])");
  std::smatch first, second;
  ASSERT_TRUE(std::regex_match(calls[1], first, counter)) << calls[1];
  ASSERT_TRUE(std::regex_match(calls[3], second, counter)) << calls[3];
  EXPECT_EQ(std::stoull(second[1]), std::stoull(first[1]) + 1);
}

TEST_F(SshKeygenTest, FingerprintIsOptional) {
  // Whatever the fingerprint call says or how it ends, the pair stands.
  for (const auto& [out, status] : std::vector<std::pair<std::string, int>>{{"", 1}, {"256\n", 0}, {"  \n", 255}}) {
    TempDir case_dir;
    ScriptedKeygen keygen(case_dir, kPrivateKey, "ssh-ed25519 AAAA k\n", out, status);
    tools.ssh_keygen = keygen.path();
    const auto pair = generate(tools, root, "h", "k");
    ASSERT_TRUE(pair.ok()) << pair.error();
    EXPECT_EQ(pair->fingerprint, "") << out;
    EXPECT_TRUE(empty_folder(root));
  }
}

TEST_F(SshKeygenTest, RefusesKeysThatAreNotAnEd25519Pair) {
  struct Case {
    const char* what;
    std::string private_key;
    std::string public_key;
  };
  const Case cases[] = {
      {"no private-key block", "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n", "ssh-ed25519 AAAA k\n"},
      {"empty private key", "", "ssh-ed25519 AAAA k\n"},
      {"another key type", kPrivateKey, "ssh-rsa AAAAB3NzaC1yc2E k\n"},
      {"only the type", kPrivateKey, "ssh-ed25519 \n"},
      {"empty public key", kPrivateKey, ""},
  };
  for (const auto& c : cases) {
    TempDir case_dir;
    ScriptedKeygen keygen(case_dir, c.private_key, c.public_key, "256 SHA256:x k (ED25519)\n");
    tools.ssh_keygen = keygen.path();

    const auto pair = generate(tools, root, "h", "k");

    ASSERT_FALSE(pair.ok()) << c.what;
    EXPECT_EQ(pair.error(), "ssh-keygen produced an unexpected key") << c.what;
    EXPECT_TRUE(empty_folder(root)) << c.what;
    EXPECT_EQ(read_file(keygen.private_witness()).value_or("?"), std::string(c.private_key.size(), '\0')) << c.what;
  }
}

TEST_F(SshKeygenTest, FailuresOfTheToolAreReportedAndCleanedUp) {
  fs::create_directories(dir / "bin");
  FakeProgram keygen(dir / "bin", "ssh-keygen");
  struct Case {
    FakeProgram::Answer answer;
    std::string error;
  };
  const Case cases[] = {
      {{"", 1, "  Saving key \"x\" failed: Permission denied\n\n"},
       "ssh-keygen failed: Saving key \"x\" failed: Permission denied"},
      {{"", 1, "bad \xff byte\n"}, "ssh-keygen failed: bad \uFFFD byte"},
      // A success that wrote no files.
      {{"", 0, ""}, "read key: No such file or directory"},
  };
  for (const auto& c : cases) {
    keygen.otherwise(c.answer);
    tools.ssh_keygen = keygen.path();

    const auto pair = generate(tools, root, "Legion 5!", "");

    ASSERT_FALSE(pair.ok());
    EXPECT_EQ(pair.error(), c.error);
    EXPECT_TRUE(empty_folder(root));
    const auto calls = keygen.calls();
    ASSERT_FALSE(calls.empty());
    const auto& argv = calls.back();
    ASSERT_EQ(argv.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.end() - 1),
              (std::vector<std::string>{"-q", "-t", "ed25519", "-N", "", "-C", "brenlowe-legion5", "-f"}));
    EXPECT_EQ(parent_of(parent_of(argv[8])), root);
  }
}

TEST_F(SshKeygenTest, StartAndFolderFailures) {
  tools.ssh_keygen = dir / "no-such-ssh-keygen";
  auto pair = generate(tools, root, "h", "k");
  ASSERT_FALSE(pair.ok());
  EXPECT_TRUE(pair.error().starts_with("ssh-keygen: ")) << pair.error();
  EXPECT_TRUE(empty_folder(root));

  pair = generate(tools, dir / "missing-tmp", "h", "k");
  ASSERT_FALSE(pair.ok());
  EXPECT_EQ(pair.error(), "temp dir: No such file or directory");
  EXPECT_FALSE(fs::exists(dir / "missing-tmp"));
}

TEST_F(SshKeygenTest, RealSshKeygenMakesAMatchingPair) {
  if (::access(tools.ssh_keygen.c_str(), X_OK) != 0) GTEST_SKIP() << tools.ssh_keygen << " is not installed";

  const auto pair = generate(tools, root, "Legion 5!", "");

  ASSERT_TRUE(pair.ok()) << pair.error();
  EXPECT_EQ(pair->comment, "brenlowe-legion5");
  EXPECT_TRUE(pair->public_key.starts_with("ssh-ed25519 ")) << pair->public_key;
  EXPECT_TRUE(pair->public_key.ends_with(" brenlowe-legion5")) << pair->public_key;
  EXPECT_TRUE(pair->private_key.starts_with("-----BEGIN OPENSSH PRIVATE KEY-----\n"));
  EXPECT_TRUE(pair->private_key.ends_with("-----END OPENSSH PRIVATE KEY-----\n"));
  EXPECT_TRUE(std::regex_match(pair->fingerprint, std::regex(R"(SHA256:[A-Za-z0-9+/]{43})"))) << pair->fingerprint;
  EXPECT_TRUE(empty_folder(root));

  // The two halves belong together: the public key derived from the private one is the one returned.
  const std::string copy = dir / "copy";
  dir.write("copy", pair->private_key);
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
  const auto derived = run({tools.ssh_keygen, "-y", "-f", copy});
  ASSERT_TRUE(derived.ok()) << derived.error();
  const auto key_part = [](std::string_view line) {
    const auto words = split_whitespace(line);
    return words.size() >= 2 ? std::string(words[0]) + " " + std::string(words[1]) : std::string(line);
  };
  EXPECT_EQ(key_part(derived->out), key_part(pair->public_key));
}

}  // namespace
}  // namespace kiln
