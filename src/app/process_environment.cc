#include "app/process_environment.h"

#include "base/files.h"

namespace kiln {

ProcessEnvironment ProcessEnvironment::read() {
  const auto temp_dir = env_var("TMPDIR");
  return ProcessEnvironment{env_var("HOME").value_or(""), env_var("BRENLOWE_KILN_IMAGE_DIR"),
                            env_var("KILNPRESS_RELEASE_BASE_URL"), temp_dir && !temp_dir->empty() ? *temp_dir : "/tmp",
                            env_var("KILNPRESS_ADOPTION_BASE_URL"), env_var("XDG_RUNTIME_DIR")};
}

}  // namespace kiln
