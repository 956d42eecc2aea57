/*
 * Builds a fake executable as a python3 script with the paths of its rules file and calls file
 * baked in, and keeps its answer table on disk as JSON. The constructor writes the script, empties
 * the calls log and saves a default answer. Each on() or otherwise() call writes the answer's
 * output and error bytes to numbered side files through store(), then rewrites the whole table
 * through save_rules(). The script re-reads that table at every start and appends its arguments to
 * the log, which calls() parses back line by line.
 */
#include "tests/support/fake_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "base/json.h"

namespace kiln::testing {
namespace {

// The rules file is read at every start, so tests may change answers between
// calls. A line of the calls file is one JSON array of arguments.
constexpr const char* kScript = R"(#!/usr/bin/env python3
import fnmatch, json, os, sys
RULES = %RULES%
CALLS = %CALLS%
args = [os.fsencode(a).decode("utf-8", "replace") for a in sys.argv[1:]]
with open(CALLS, "a", encoding="utf-8") as log:
    log.write(json.dumps(args) + "\n")
with open(RULES, encoding="utf-8") as f:
    table = json.load(f)
def matches(rule):
    patterns = rule["patterns"]
    return len(patterns) == len(args) and all(fnmatch.fnmatchcase(a, p) for a, p in zip(args, patterns))
rule = next((r for r in table["rules"] if matches(r)), table["otherwise"])
for name, stream in (("out_file", sys.stdout.buffer), ("err_file", sys.stderr.buffer)):
    with open(rule[name], "rb") as f:
        stream.write(f.read())
    stream.flush()
sys.exit(rule["status"])
)";

// Truncates, then writes the whole string in binary mode; a failure at open or write leaves the
// stream bad and throws.
void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
  if (!file) throw std::runtime_error("fake program: cannot write " + path);
}

// Searching resumes just past the inserted text, so a replacement that itself contains `from` is
// not expanded again: replacing "%R%" with "[%R%]" in "a%R%" gives "a[%R%]" and stops at the end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

FakeProgram::FakeProgram(const std::string& folder, const std::string& name)
    : path_(folder + "/" + name),
      rules_file_(folder + "/." + name + ".rules.json"),
      calls_file_(folder + "/." + name + ".calls") {
  // A JSON string dump is also a python3 string literal, so quotes or backslashes in the folder
  // name survive inside the script.
  std::string script = replace_all(kScript, "%RULES%", json(rules_file_).dump());
  script = replace_all(script, "%CALLS%", json(calls_file_).dump());
  ::unlink(path_.c_str());
  // The old file was unlinked first, so this creates a new file instead of rewriting one that a
  // running copy may still hold open.
  write_bytes(path_, script);
  ::chmod(path_.c_str(), 0755);
  // Empties the calls log, so calls() reports only starts of this fake.
  write_bytes(calls_file_, "");
  // store() numbers side files from stored_, so the default answer takes number 0; the script
  // never matches the fallback's patterns, it only uses the fallback when no rule matches.
  otherwise_ = store({}, {"", 127, name + " (fake): no answer for these arguments\n"});
  // Saved at once, so the script can answer before any rule is added.
  save_rules();
}

// Rules are appended, so an earlier rule wins in the script's first-match search.
FakeProgram& FakeProgram::on(const std::vector<std::string>& patterns, const Answer& answer) {
  rules_.push_back(store(patterns, answer));
  save_rules();
  return *this;
}

// Replaces the fallback with newly numbered side files; the old ones stay on disk unnamed.
FakeProgram& FakeProgram::otherwise(const Answer& answer) {
  otherwise_ = store({}, answer);
  save_rules();
  return *this;
}

// Each log line is one JSON array; a log that cannot be opened yields no calls.
FakeProgram::Calls FakeProgram::calls() const {
  Calls calls;
  std::ifstream log(calls_file_);
  for (std::string line; std::getline(log, line);) {
    calls.push_back(json::parse(line).get<std::vector<std::string>>());
  }
  return calls;
}

// Each stored answer gets fresh files named "<rules>.N.out" and "<rules>.N.err", N counting up
// over the fake's life, so a changed answer never rewrites files named by an older table.
FakeProgram::Rule FakeProgram::store(const std::vector<std::string>& patterns, const Answer& answer) {
  const std::string stem = rules_file_ + "." + std::to_string(stored_++);
  Rule rule{patterns, stem + ".out", stem + ".err", answer.status};
  write_bytes(rule.out_file, answer.out);
  write_bytes(rule.err_file, answer.err);
  return rule;
}

void FakeProgram::save_rules() const {
  auto as_json = [](const Rule& rule) {
    return json{
        {"patterns", rule.patterns}, {"out_file", rule.out_file}, {"err_file", rule.err_file}, {"status", rule.status}};
  };
  json table{{"rules", json::array()}, {"otherwise", as_json(otherwise_)}};
  for (const auto& rule : rules_) table["rules"].push_back(as_json(rule));
  // Written whole and renamed, so a program starting meanwhile never reads half a table.
  const std::string partial = rules_file_ + ".partial";
  write_bytes(partial, table.dump());
  if (std::rename(partial.c_str(), rules_file_.c_str()) != 0) {
    throw std::runtime_error("fake program: cannot replace " + rules_file_);
  }
}

}  // namespace kiln::testing
