#pragma once

#include <string>

namespace kiln {

// A burn registered with the adoption service.
struct Enrollment {
  std::string enrollment_id;     // shown to the user and polled
  std::string enrollment_token;  // secret the device presents when it calls home
};

}  // namespace kiln
