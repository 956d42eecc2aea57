#include "app/process_environment.h"

#include "base/files.h"

namespace kiln {

ProcessEnvironment ProcessEnvironment::read() {
  return ProcessEnvironment{env_var("HOME").value_or(""), env_var("BRENLOWE_KILN_IMAGE_DIR"),
                            env_var("KILNPRESS_RELEASE_BASE_URL")};
}

}  // namespace kiln
