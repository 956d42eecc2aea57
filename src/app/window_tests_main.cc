#include <gtest/gtest.h>
#include <gtk/gtk.h>

// The window tests need GTK on a display; ctest gives them a virtual one.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "kiln_window_tests: no display; run under xvfb-run -a\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
