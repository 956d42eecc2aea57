#include "tests/support/adoption_server.h"

#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "tests/support/python_server.h"

namespace kiln::testing {

AdoptionServer::AdoptionServer(const std::string& state, const std::string& watch) {
  std::filesystem::create_directories(state);
  log_ = state + "/requests.log";
  answers_ = state + "/answers.json";
  std::filesystem::remove(answers_);
  kept_ = state + "/kept";
  std::filesystem::create_directories(kept_);
  auto started = start_python_server("adoption_server.py",
                                     {"--log", log_, "--answers", answers_, "--watch", watch, "--keep", kept_},
                                     state + "/port", "adoption service");
  server_ = std::move(started.process);
  port_ = started.port;
}

AdoptionServer::~AdoptionServer() {
  server_->kill();
  (void)server_->wait();
}

std::vector<std::string> AdoptionServer::kept_header_files() const {
  std::vector<std::string> bytes;
  for (const auto& entry : std::filesystem::directory_iterator(kept_)) bytes.push_back(read_file(entry.path()).value_or(""));
  return bytes;
}

std::string AdoptionServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api/tovrin"; }

void AdoptionServer::answer(const std::string& endpoint, const AdoptionAnswer& answer) {
  std::erase_if(configured_, [&](const auto& entry) { return entry.first == endpoint; });
  configured_.emplace_back(endpoint, answer);
  ordered_json all = ordered_json::object();
  for (const auto& [name, a] : configured_) {
    all[name] = {{"status", a.status},
                 {"body", a.body},
                 {"content_type", a.content_type},
                 {"delay", a.delay_seconds},
                 {"repeat", a.repeat}};
  }
  const std::string temporary = answers_ + ".tmp";
  std::ofstream(temporary, std::ios::binary) << compact(all);
  std::filesystem::rename(temporary, answers_);
}

std::vector<AdoptionRequest> AdoptionServer::requests() const {
  std::vector<AdoptionRequest> out;
  const auto log = read_file(log_);
  if (!log) return out;
  for (const auto line : lines(*log)) {
    if (trim(line).empty()) continue;
    const auto entry = json::parse(line);
    AdoptionRequest request;
    request.method = entry.at("method");
    request.path = entry.at("path");
    request.authorization = entry.at("authorization").is_string() ? entry.at("authorization").get<std::string>() : "";
    request.content_type = entry.at("content_type").is_string() ? entry.at("content_type").get<std::string>() : "";
    request.body = entry.at("body");
    for (const auto& file : entry.at("header_files"))
      request.header_files.emplace_back(file.at("name"), file.at("mode"));
    out.push_back(std::move(request));
  }
  return out;
}

}  // namespace kiln::testing
