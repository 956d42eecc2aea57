#include "catalog/volume_probe.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace kiln {

std::optional<std::uint64_t> regular_file_size(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

VolumeProbe::VolumeProbe(Lookup lookup) : lookup_(std::move(lookup)) {}

VolumeProbe::~VolumeProbe() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void VolumeProbe::start_worker() {
  try {
    worker_ = std::thread([this] { work(); });
  } catch (const std::system_error&) {
    std::fputs("failed to start external-volume probe\n", stderr);
    std::abort();
  }
  // The kernel keeps 15 characters of a thread name.
  const std::string os_name = std::string(kThreadName).substr(0, 15);
  pthread_setname_np(worker_.native_handle(), os_name.c_str());
}

void VolumeProbe::work() {
  while (true) {
    Request request;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return slot_.has_value() || closed_; });
      if (!slot_) return;
      request = std::move(*slot_);
      slot_.reset();
    }
    // A reply nobody waits for any more is simply dropped with the promise.
    request.reply.set_value(lookup_(request.path));
  }
}

std::optional<std::uint64_t> VolumeProbe::size_of(const std::string& path, std::chrono::milliseconds deadline) {
  std::future<std::optional<std::uint64_t>> answer;
  {
    std::lock_guard lock(mutex_);
    if (!worker_.joinable()) start_worker();
    if (slot_ || closed_) return std::nullopt;
    slot_.emplace();
    slot_->path = path;
    answer = slot_->reply.get_future();
  }
  ready_.notify_one();
  if (answer.wait_for(deadline) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

VolumeProbe& shared_volume_probe() {
  // Never destroyed: the worker may be stuck in a lookup when the process ends.
  static VolumeProbe* probe = new VolumeProbe();
  return *probe;
}

bool may_hang(const std::string& path, const std::string& home) {
  // A relative path lies under the current folder, which HOME-less runs use as home.
  if (!path.starts_with('/')) return false;
  if (home.empty() || home == "/") return true;
  const std::string inside = home.ends_with('/') ? home : home + "/";
  return !path.starts_with(inside) || path.find("/../") != std::string::npos;
}

std::optional<std::uint64_t> file_size(const std::string& path, VolumeProbe& probe, const std::string& home) {
  if (may_hang(path, home)) return probe.size_of(path);
  return regular_file_size(path);
}

}  // namespace kiln
