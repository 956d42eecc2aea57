/*
 * Vets the helper path before it is run. check_root_owned_program first rejects any path that is
 * not absolute and already normal. It then checks the file itself and each folder above it, up to
 * the root, with check_one, and returns the first fault found.
 */
#include "standins/root_helper.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "base/files.h"

namespace kiln::standin {
namespace {

namespace fs = std::filesystem;

Status check_one(const std::string& path, bool is_program) {
  struct stat info;
  // lstat, not stat, so a link is reported as a link instead of being followed to its target.
  if (::lstat(path.c_str(), &info) != 0) {
    return fail(errno == ENOENT ? path + " is not installed" : path + ": " + errno_text(errno));
  }
  if (S_ISLNK(info.st_mode)) return fail(path + " is a symbolic link");
  if (is_program && (!S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0)) return fail(path + " is not a program");
  if (!is_program && !S_ISDIR(info.st_mode)) return fail(path + " is not a folder");
  if (info.st_uid != 0) return fail(path + " is not owned by root");
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return fail(path + " can be changed by users other than root");
  return {};
}

}  // namespace

const char* const kDiskHelper = KILNPRESS_DISK_HELPER;

Status check_root_owned_program(const std::string& path) {
  const fs::path program(path);
  // "/usr/bin/../bin/true" normalises to "/usr/bin/true", so a path with "..", "." or doubled
  // slashes never equals its own normal form.
  if (!program.is_absolute() || program.lexically_normal() != program || !program.has_filename()) {
    return fail(path + " is not a plain absolute path");
  }
  if (auto checked = check_one(path, true); !checked) return checked;
  for (fs::path folder = program.parent_path();; folder = folder.parent_path()) {
    if (auto checked = check_one(folder.string(), false); !checked) return checked;
    // root_path of an absolute path is "/", so the loop ends once "/" itself has passed.
    if (folder == folder.root_path()) return {};
  }
}

}  // namespace kiln::standin
