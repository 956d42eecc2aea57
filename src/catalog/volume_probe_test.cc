#include "catalog/volume_probe.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <latch>

#include "catalog/catalog.h"

namespace kiln {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A lookup that hangs like a dead volume until the test lets it go.
struct HungVolume {
  std::latch release{1};
  std::atomic<int> lookups{0};
  VolumeProbe::Lookup lookup() {
    return [this](const std::string&) -> std::optional<std::uint64_t> {
      ++lookups;
      release.wait();
      return 42;
    };
  }
};

TEST(VolumeProbe, AnswersSizesOfRegularFilesOnly) {
  VolumeProbe probe([](const std::string& path) -> std::optional<std::uint64_t> {
    return path == "/Volumes/stick/a.iso" ? std::optional<std::uint64_t>(7) : std::nullopt;
  });
  EXPECT_EQ(file_size("/Volumes/stick/a.iso", probe), 7u);
  EXPECT_EQ(file_size("/Volumes/stick/b.iso", probe), std::nullopt);
  EXPECT_EQ(file_size("/Volumes", probe), std::nullopt);  // not under a volume: looked up directly
}

TEST(VolumeProbe, HungLookupCostsAtMostTheDeadlineAndThenNothing) {
  HungVolume volume;
  VolumeProbe probe(volume.lookup());

  // The first request reaches the worker, which hangs: the caller waits out
  // its deadline. The second fills the queue and waits too. The third finds
  // the queue full and gets its answer at once.
  std::vector<Clock::duration> waits;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    EXPECT_EQ(probe.size_of("/Volumes/dead/image.iso"), std::nullopt);
    waits.push_back(Clock::now() - start);
  }
  EXPECT_GE(waits[0], 290ms);
  EXPECT_LT(waits[0], 1s);
  EXPECT_GE(waits[1], 290ms);
  EXPECT_LT(waits[1], 1s);
  EXPECT_LT(waits[2], 100ms);
  EXPECT_EQ(volume.lookups.load(), 1);  // one worker, still stuck on the first
  volume.release.count_down();
}

TEST(VolumeProbe, CatalogOnADeadVolumeStillAnswers) {
  HungVolume volume;
  VolumeProbe probe(volume.lookup());
  const CatalogEnvironment env{"/nonexistent-home", "/Volumes/dead", &probe};
  const auto start = Clock::now();
  const auto entries = catalog_entries(env);
  // Five override candidates on the dead volume: two wait out the deadline,
  // the rest find the queue full.
  EXPECT_LT(Clock::now() - start, 2s);
  ASSERT_EQ(entries.size(), 5u);
  for (const auto& entry : entries) EXPECT_FALSE(entry.available) << entry.id;
  volume.release.count_down();
}

TEST(VolumeProbe, WorkerThreadCarriesItsName) {
  VolumeProbe probe([](const std::string&) { return std::optional<std::uint64_t>(1); });
  ASSERT_EQ(probe.size_of("/Volumes/x"), 1u);
  bool found = false;
  DIR* tasks = ::opendir("/proc/self/task");
  ASSERT_NE(tasks, nullptr);
  while (const dirent* task = ::readdir(tasks)) {
    std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name == "kiln-volume-pro") found = true;  // the kernel keeps 15 characters
  }
  ::closedir(tasks);
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace kiln
