#include "catalog/volume_probe.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <latch>
#include <vector>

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

TEST(VolumeProbe, EverythingOutsideHomeGoesThroughTheProbe) {
  std::vector<std::string> probed;
  VolumeProbe probe([&probed](const std::string& path) -> std::optional<std::uint64_t> {
    probed.push_back(path);
    return 7;
  });
  const std::string home = "/nonexistent-home/user";
  // Any mount point may hold a volume that stops answering: external
  // drives, network shares, our own FUSE mounts of a stick.
  for (const char* path : {"/Volumes/stick/a.iso", "/run/kilnpress/volumes/disk9s1/a.iso", "/srv/share/a.iso",
                           "/nonexistent-home/username/a.iso", "/nonexistent-home/user/../other/a.iso"}) {
    EXPECT_EQ(file_size(path, probe, home), 7u) << path;
  }
  EXPECT_EQ(probed.size(), 5u);
  // Inside home (our cache is there) it is looked up directly: nothing is there.
  for (const char* path : {"/nonexistent-home/user/Library/Caches/a.iso", "relative/a.iso"}) {
    EXPECT_EQ(file_size(path, probe, home), std::nullopt) << path;
  }
  EXPECT_EQ(file_size("/nonexistent-home/user/a.iso", probe, ""), 7u);  // no home: nothing is ours
  EXPECT_EQ(probed.size(), 6u);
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
