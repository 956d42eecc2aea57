#pragma once

// The maker's adoption service on 127.0.0.1 for the Raspberry Pi tests
// (adoption_server.py, on an ephemeral port). By default a registration
// answers an enrollment and a status request answers stage "booted"; a test
// may change either answer at any time.
//
//   AdoptionServer service(dir / "service", temp_folder);
//   service.answer("burns", {500, "boom"});
//   ... request from service.base_url() ...
//   EXPECT_EQ(service.requests()[0].body, ...);

#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"

namespace kiln::testing {

struct AdoptionAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  double delay_seconds = 0;  // before the body is sent
  int repeat = 1;            // the body, this many times over
};

struct AdoptionRequest {
  std::string method;
  std::string path;
  std::string authorization;
  std::string content_type;
  std::string body;
  // "brenlowe-adoption-*" files in the watched folder while the request was
  // served: name and permission bits.
  std::vector<std::pair<std::string, int>> header_files;
};

class AdoptionServer {
 public:
  // `state` is a folder of the server's own; `watch` is where the client
  // makes its request header files.
  AdoptionServer(const std::string& state, const std::string& watch);
  ~AdoptionServer();
  AdoptionServer(const AdoptionServer&) = delete;
  AdoptionServer& operator=(const AdoptionServer&) = delete;

  // Ends in "/api/tovrin", as the service's base URL does.
  std::string base_url() const;
  // `endpoint` is "burns" (registrations) or "status".
  void answer(const std::string& endpoint, const AdoptionAnswer& answer);
  std::vector<AdoptionRequest> requests() const;
  // The bytes of every header file seen, read through a hard link the server
  // made while it existed: what the client left in them.
  std::vector<std::string> kept_header_files() const;

 private:
  std::string log_;
  std::string kept_;
  std::string answers_;
  std::vector<std::pair<std::string, AdoptionAnswer>> configured_;
  std::unique_ptr<Process> server_;
  int port_ = 0;
};

}  // namespace kiln::testing
