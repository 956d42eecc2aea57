#include "base/background_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace kiln {
namespace {

TEST(BackgroundThreads, TheOwnerWaitsForEveryThreadStillRunningBeforeItGoes) {
  std::atomic<int> finished = 0;
  {
    BackgroundThreads threads;
    for (int i = 0; i < 8; ++i) {
      // Started while earlier ones end, so finished threads are reaped too.
      threads.start([&finished, i] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10 * (i % 3)));
        ++finished;
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  EXPECT_EQ(finished, 8);
}

}  // namespace
}  // namespace kiln
