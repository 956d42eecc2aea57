#pragma once

// A scripted stand-in for an external program, for contract tests. It is a
// real executable file, so the code under test starts it through the process
// runner exactly as it would start the real tool. Every start is recorded,
// and the answer (standard output, standard error, exit status) is chosen by
// the arguments:
//
//   TempDir dir;
//   FakeProgram diskutil(dir.path(), "diskutil");
//   diskutil.on({"list", "physical"}, {"/dev/disk4 (external, physical):\n"});
//   diskutil.on({"info", "/dev/disk*"}, {"   Protocol: USB\n"});
//   diskutil.otherwise({"", 1, "Could not find disk\n"});
//   Tools tools = Tools::with_standins(dir.path());   // or set one field to diskutil.path()
//   ... run the code under test ...
//   EXPECT_EQ(diskutil.calls(), (FakeProgram::Calls{{"list", "physical"}, {"info", "/dev/disk4"}}));
//
// Rules are tried in the order they were added; the first whose patterns
// match answers. A rule matches when it has one pattern per argument and each
// pattern matches its argument as a shell glob ("*", "?", "[...]"; quote a
// literal "*" as "[*]"). Without a matching rule the `otherwise` answer is
// given; by default that is exit status 127 with a note on standard error, so
// an unexpected call cannot pass for a successful one.
//
// The program is a small python3 script; rules may change between starts.
// Outputs are bytes (invalid UTF-8 is fine). Arguments are recorded as text,
// invalid UTF-8 replaced by U+FFFD.

#include <string>
#include <utility>
#include <vector>

namespace kiln::testing {

class FakeProgram {
 public:
  // Standard output, exit status, standard error.
  struct Answer {
    Answer(std::string out = "", int status = 0, std::string err = "")
        : out(std::move(out)), status(status), err(std::move(err)) {}
    std::string out;
    int status;
    std::string err;
  };
  using Calls = std::vector<std::vector<std::string>>;

  // Creates the executable `folder`/`name`, replacing any file of that name.
  FakeProgram(const std::string& folder, const std::string& name);

  FakeProgram& on(const std::vector<std::string>& patterns, const Answer& answer);
  FakeProgram& otherwise(const Answer& answer);

  const std::string& path() const { return path_; }
  // Argument vectors (without the program itself), oldest first.
  Calls calls() const;

 private:
  struct Rule {
    std::vector<std::string> patterns;
    std::string out_file, err_file;
    int status;
  };
  Rule store(const std::vector<std::string>& patterns, const Answer& answer);
  void save_rules() const;

  std::string path_;
  std::string rules_file_;
  std::string calls_file_;
  std::vector<Rule> rules_;
  Rule otherwise_;
  int stored_ = 0;
};

}  // namespace kiln::testing
