/*
 * sweep_leftovers resolves each temporary folder and sweeps each distinct one once, looking for
 * entries whose names carry a process id. It then frees volumes whose owner notes name a dead
 * process. An entry is touched only when left_by_dead_process holds for its path and the id found
 * after its prefix.
 */
#include "app/leftover_sweep.h"

#include <algorithm>
#include <filesystem>

#include "base/files.h"
#include "base/leftover_owner.h"
#include "base/scrub_file.h"
#include "base/text.h"
#include "config_part/composite.h"
#include "platform/diskutil.h"

namespace kiln {
namespace {

namespace fs = std::filesystem;

void sweep_temp_folder(const Tools& tools, const std::string& folder) {
  std::error_code error;
  // With an error code, an unreadable folder yields no entries instead of throwing.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    const std::string path = entry.path().string();
    // Each prefix is tried in turn: composite folders go through scrub_leftover_composite_folder
    // and SSH folders through scrub_folder; for adoption, only the .headers files are scrubbed,
    // and the result is ignored.
    if (const auto pid = pid_after_prefix(name, "blos-kiln-"); pid && left_by_dead_process(path, *pid)) {
      scrub_leftover_composite_folder(tools, path);
    } else if (const auto pid = pid_after_prefix(name, "blos-ssh-"); pid && left_by_dead_process(path, *pid)) {
      scrub_folder(path);
    } else if (const auto pid = pid_after_prefix(name, "brenlowe-adoption-");
               pid && name.ends_with(".headers") && left_by_dead_process(path, *pid)) {
      (void)scrub_file(path);
    }
  }
}

// The stand-in notes beside each mount folder who asked for it.
void release_orphaned_volumes(const Tools& tools) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(kStandinVolumesFolder, error)) {
    const std::string note = entry.path().string();
    if (!note.ends_with(kVolumeOwnerSuffix)) continue;
    // A note that cannot be read, or does not hold a number, is passed over.
    const auto owner = parse_u64(trim(read_file(note).value_or("")));
    if (!owner || !left_by_dead_process(note, static_cast<pid_t>(*owner))) continue;
    // The mount folder is the note's path without the suffix, and its file name is the device name
    // under /dev.
    const std::string mount_folder = note.substr(0, note.size() - std::string_view(kVolumeOwnerSuffix).size());
    const DiskUtil diskutil(tools);
    if (fs::exists(mount_folder)) diskutil.unmount("/dev/" + file_name_of(mount_folder));
    // The note is removed only once the folder is gone, so a failed unmount is tried again at the
    // next start.
    if (!fs::exists(mount_folder)) fs::remove(note, error);
  }
}

}  // namespace

void sweep_leftovers(const Tools& tools, const std::vector<std::string>& temp_folders) {
  std::vector<std::string> swept;
  for (const auto& folder : temp_folders) {
    std::error_code error;
    // Because links are resolved first, two spellings of the same folder are swept only once; a
    // folder that cannot be resolved is skipped.
    const std::string canonical = fs::weakly_canonical(folder, error).string();
    if (error || std::find(swept.begin(), swept.end(), canonical) != swept.end()) continue;
    swept.push_back(canonical);
    sweep_temp_folder(tools, canonical);
  }
  release_orphaned_volumes(tools);
}

}  // namespace kiln
