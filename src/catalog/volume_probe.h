#pragma once

// Metadata lookups on external volumes can hang for as long as a dead volume
// keeps the kernel waiting. They go to one worker thread through a queue of
// capacity one, and the caller waits a bounded time, so a catalog refresh
// never blocks on a stick that stopped answering.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kiln {

// Length of a regular file (links followed), or none.
std::optional<std::uint64_t> regular_file_size(const std::string& path);

class VolumeProbe {
 public:
  using Lookup = std::function<std::optional<std::uint64_t>(const std::string&)>;
  static constexpr const char* kThreadName = "kiln-volume-probe";
  static constexpr std::chrono::milliseconds kDeadline{300};

  explicit VolumeProbe(Lookup lookup = regular_file_size);
  // Closes the queue and waits for the worker (tests own their probes; the
  // program's probe lives as long as the process).
  ~VolumeProbe();
  VolumeProbe(const VolumeProbe&) = delete;
  VolumeProbe& operator=(const VolumeProbe&) = delete;

  // None at once when the queue is full; none after `deadline` without a reply.
  std::optional<std::uint64_t> size_of(const std::string& path, std::chrono::milliseconds deadline = kDeadline);

 private:
  struct Request {
    std::string path;
    std::promise<std::optional<std::uint64_t>> reply;
  };
  void start_worker();
  void work();

  Lookup lookup_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<Request> slot_;
  bool closed_ = false;
  std::thread worker_;
};

// The program's probe, started on first use.
VolumeProbe& shared_volume_probe();

// Whether a lookup of `path` could hang: anywhere but inside the user's home
// folder (which holds our cache), since external, network and FUSE volumes
// may be mounted anywhere else.
bool may_hang(const std::string& path, const std::string& home);

// Size of a regular file; lookups that may hang go through `probe`.
std::optional<std::uint64_t> file_size(const std::string& path, VolumeProbe& probe, const std::string& home);

}  // namespace kiln
