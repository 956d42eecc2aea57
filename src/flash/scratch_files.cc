/*
 * Makes and checks the per-user folder and the fixed files that the writer and reader scripts
 * redirect into. A folder passes only as this user's own real directory with no group or other
 * permission bits. Files are created with O_EXCL and O_NOFOLLOW after any earlier copy of ours is
 * removed, and emptying reopens them without following links and checks what was opened.
 */
#include "flash/scratch_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"

namespace kiln {

ScratchFiles ScratchFiles::in(const std::string& folder) {
  const std::string base = join_path(folder, "brenlowe-kiln-press");
  return ScratchFiles{base + ".pv", base + ".err", base + ".rbhash", base + ".lock"};
}

namespace {

// Ours alone: a folder (not a link) of this user that nobody else may enter.
Status check_private(const std::string& folder) {
  struct stat info;
  // lstat judges the name itself, so a link pointing to a private folder still fails the directory
  // test.
  if (::lstat(folder.c_str(), &info) != 0) return fail(errno_text(errno));
  if (!S_ISDIR(info.st_mode)) return fail("it is not a folder");
  if (info.st_uid != ::geteuid()) return fail("it belongs to another user");
  if ((info.st_mode & 077) != 0) return fail("other users may use it");
  return {};
}

Result<std::string> made_private(const std::string& folder) {
  // An existing folder is accepted only if check_private then passes; a umask can remove bits from
  // 0700 but never add them.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text(errno));
  if (auto checked = check_private(folder); !checked) return std::move(checked).take_error();
  return folder;
}

}  // namespace

Result<std::string> private_scratch_folder(const std::optional<std::string>& runtime_dir, const std::string& temp_dir) {
  // A runtime folder that fails the check is passed over silently in favour of the temporary
  // folder.
  if (runtime_dir && !runtime_dir->empty() && check_private(*runtime_dir)) {
    if (auto made = made_private(join_path(*runtime_dir, "kilnpress"))) return made;
  }
  const std::string usual = join_path(temp_dir, "kilnpress-" + std::to_string(::geteuid()));
  if (auto made = made_private(usual)) return made;
  // mkdtemp fills the six X's with a unique suffix and creates the folder 0700, so someone else
  // holding the usual name never blocks the flash.
  std::string fresh = usual + "-XXXXXX";
  if (::mkdtemp(fresh.data()) == nullptr) {
    return fail("could not make a private folder for the flash's temporary files in " + temp_dir + ": " +
                errno_text(errno));
  }
  return fresh;
}

Error scratch_file_in_the_way(const std::string& path, const std::string& why) {
  return fail("The temporary file " + path + " is in the way (" + why +
              "). Remove it, then click Flash again. Nothing was written.");
}

Status claim_scratch_file(const std::string& path) {
  const auto in_the_way = [&path](const std::string& why) { return scratch_file_in_the_way(path, why); };
  struct stat info;
  if (::lstat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return in_the_way("it is not a plain file");
    if (info.st_uid != ::geteuid()) return in_the_way("it belongs to another user");
    if (::unlink(path.c_str()) != 0) return in_the_way(errno_text(errno));
  } else if (errno != ENOENT) {
    return in_the_way(errno_text(errno));
  }
  // If anything reappeared at the name after the unlink, O_EXCL makes the open fail, and it is
  // reported as in the way.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return in_the_way(errno_text(errno));
  ::close(fd);
  return {};
}

Status empty_scratch_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail("could not empty the temporary file " + path + ": " + errno_text(errno));
  struct stat info;
  // The check runs on the opened descriptor, so the file tested is the file truncated; O_NOFOLLOW
  // has already refused a link there.
  const bool ours = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
  ::close(fd);
  if (!ours) return fail("the temporary file " + path + " is no longer ours");
  return {};
}

}  // namespace kiln
