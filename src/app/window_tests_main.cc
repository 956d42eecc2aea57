#include <gtest/gtest.h>
#include <gtk/gtk.h>

// Under AddressSanitizer, leak checking is off for this program alone: GTK,
// fontconfig, ATK and WebKit's JavaScript engine keep process-long caches
// that they never free, and LeakSanitizer reports them at exit. Every other
// check stays on, and the back end's own tests keep leak checking.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

// The window tests need GTK on a display; ctest gives them a virtual one.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "kiln_window_tests: no display; run under xvfb-run -a\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
