/*
 * Builds small hybrid installer ISO images for tests by running xorriso, mkfs.fat, mcopy,
 * grub-mkimage and grub-mkrescue as child processes. Every step goes through tool, so the first
 * tool that cannot start or exits unsuccessfully aborts the build with an exception.
 * missing_iso_tools checks the same fixed paths that build_installer_iso later uses, so a test can
 * skip before building. build_installer_iso stages a marker tree under folder/iso-work, creates
 * the EFI system partition image when the recipe needs one, and writes folder/installer.iso.
 */
#include "tests/support/installer_iso.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/process.h"

namespace kiln::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kXorriso = "/usr/bin/xorriso";
constexpr const char* kGrubMkrescue = "/usr/bin/grub-mkrescue";
constexpr const char* kGrubMkimage = "/usr/bin/grub-mkimage";
constexpr const char* kMkfsFat = "/usr/sbin/mkfs.fat";
constexpr const char* kMcopy = "/usr/bin/mcopy";
constexpr const char* kGrubHybridMbr = "/usr/lib/grub/i386-pc/boot_hybrid.img";
constexpr const char* kGrubEfiModules = "/usr/lib/grub/x86_64-efi";

// Stderr is captured so the exception text can carry the tool's own message.
void tool(const std::vector<std::string>& argv) {
  ProcessOptions options;
  options.err = Output::kCapture;
  auto done = run(argv, options);
  // done holds either an error, meaning the program could not be run, or a finished status; the
  // two cases throw with different messages.
  if (!done) throw std::runtime_error(argv[0] + ": " + done.error());
  if (!done->status.success()) throw std::runtime_error(argv[0] + " " + done->status.describe() + ": " + done->err);
}

// Creates the parent folders first so callers can name nested paths such as
// tree/boot/grub/grub.cfg; the temporary stream is destroyed at the end of the statement, which
// flushes and closes the file.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A 2 MiB FAT image as distributions make their efi.img.
std::string make_esp(const fs::path& work) {
  // The marker is written as a host file first because mcopy copies from the host into the image;
  // mkfs.fat -C creates the image file with a size counted in 1 KiB blocks, so 2048 gives 2 MiB.
  const std::string esp = (work / "efi.img").string();
  const std::string marker = (work / "MARKER.TXT").string();
  write_file(marker, kEspMarker);
  tool({kMkfsFat, "-C", esp, "2048"});
  // "::/MARKER.TXT" is the root of the FAT image named by -i.
  tool({kMcopy, "-i", esp, marker, "::/MARKER.TXT"});
  return esp;
}

// The BIOS El Torito image GRUB's distributions boot from.
void make_grub_eltorito(const fs::path& path) {
  fs::create_directories(path.parent_path());
  // The image is built with the prefix /boot/grub and embeds only the biosdisk and iso9660
  // modules.
  tool({kGrubMkimage, "-O", "i386-pc-eltorito", "-p", "/boot/grub", "-o", path.string(), "biosdisk", "iso9660"});
}

// Lists the exact paths that tool later runs or reads for each recipe; the hybrid MBR file and the
// EFI module folder are checked the same way as the programs.
std::vector<std::string> needs(IsoRecipe recipe) {
  switch (recipe) {
    case IsoRecipe::kAppendedEsp:
    case IsoRecipe::kEspInsideIso:
      return {kXorriso, kMkfsFat, kMcopy};
    case IsoRecipe::kUbuntu:
    case IsoRecipe::kLorax:
      return {kXorriso, kMkfsFat, kMcopy, kGrubMkimage, kGrubHybridMbr};
    case IsoRecipe::kGrubMkrescue:
      return {kXorriso, kGrubMkrescue, kMcopy, kGrubHybridMbr, kGrubEfiModules};
  }
  // Reached only for a value outside the listed enumerators; such a recipe requires nothing.
  return {};
}

}  // namespace

std::vector<std::string> missing_iso_tools(IsoRecipe recipe) {
  std::vector<std::string> missing;
  for (const auto& path : needs(recipe)) {
    // R_OK only checks that the path exists and is readable, not that it can be executed.
    if (::access(path.c_str(), R_OK) != 0) missing.push_back(path);
  }
  return missing;
}

std::string build_installer_iso(IsoRecipe recipe, const std::string& folder) {
  // Working files go under folder/iso-work while the ISO is written beside that folder, so the
  // output never ends up inside the tree it is built from.
  const fs::path work = fs::path(folder) / "iso-work";
  const fs::path tree = work / "tree";
  write_file(tree / "README.TXT", kIsoMarker);
  const std::string out = (fs::path(folder) / "installer.iso").string();
  // Common mkisofs-emulation prefix: Rock Ridge and Joliet names and the volume ID INSTALLER; each
  // xorriso recipe appends its own options, and the tree always comes last.
  const std::vector<std::string> mkisofs = {kXorriso, "-as", "mkisofs", "-o", out, "-R", "-J", "-V", "INSTALLER"};
  // Captures mkisofs and tree by reference; both live until the function returns.
  const auto xorriso = [&](const std::vector<std::string>& options) {
    std::vector<std::string> argv = mkisofs;
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(tree.string());
    tool(argv);
  };

  switch (recipe) {
    case IsoRecipe::kAppendedEsp:
      // make_esp runs while the option list is being built, so the ESP exists before xorriso
      // starts.
      xorriso({"-partition_offset", "16", "-no-pad", "-append_partition", "2", "0xef", make_esp(work),
               "-appended_part_as_gpt"});
      break;
    case IsoRecipe::kEspInsideIso: {
      // The ESP becomes a plain file inside the ISO tree, which the -e option below names by its
      // path in that tree.
      fs::copy_file(make_esp(work), tree / "efi.img");
      // An isohybrid MBR template; its boot code does not shape the tables.
      write_file(work / "isohdpfx.bin", std::string(432, '\0'));
      xorriso({"-isohybrid-mbr", (work / "isohdpfx.bin").string(), "-partition_offset", "16", "-e", "efi.img",
               "-no-emul-boot", "-isohybrid-gpt-basdat"});
      break;
    }
    case IsoRecipe::kUbuntu:
      // The El Torito image is built into the tree at the path that -b later names.
      make_grub_eltorito(tree / "boot/grub/i386-pc/eltorito.img");
      // The EFI boot entry points at appended partition 2 through --interval instead of at a file
      // in the tree; the partition types are given as undashed hex strings.
      xorriso({"--grub2-mbr", kGrubHybridMbr, "-partition_offset", "16", "--mbr-force-bootable", "-append_partition",
               "2", "28732ac11ff8d211ba4b00a0c93ec93b", make_esp(work), "-appended_part_as_gpt", "-iso_mbr_part_type",
               "a2a0d0ebe5b9334487c068b6b72699c7", "-c", "/boot.catalog", "-b", "/boot/grub/i386-pc/eltorito.img",
               "-no-emul-boot", "-boot-load-size", "4", "-boot-info-table", "--grub2-boot-info", "-eltorito-alt-boot",
               "-e", "--interval:appended_partition_2:::", "-no-emul-boot"});
      break;
    case IsoRecipe::kLorax:
      make_grub_eltorito(tree / "images/eltorito.img");
      // The same layout with partition types written as dashed GUID text, a hidden boot catalog
      // and tree-relative paths without a leading slash.
      xorriso({"--grub2-mbr", kGrubHybridMbr, "-partition_offset", "16", "-appended_part_as_gpt", "-append_partition",
               "2", "C12A7328-F81F-11D2-BA4B-00A0C93EC93B", make_esp(work), "-iso_mbr_part_type",
               "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "-c", "boot.cat", "--boot-catalog-hide", "-b",
               "images/eltorito.img", "-no-emul-boot", "-boot-load-size", "4", "-boot-info-table", "--grub2-boot-info",
               "-eltorito-alt-boot", "-e", "--interval:appended_partition_2:all::", "-no-emul-boot"});
      break;
    case IsoRecipe::kGrubMkrescue:
      // grub-mkrescue makes its own boot images; grub.cfg only sets the menu timeout.
      write_file(tree / "boot/grub/grub.cfg", "set timeout=5\n");
      // Runs grub-mkrescue directly rather than through the xorriso lambda, so the shared mkisofs
      // options do not apply to this recipe.
      tool({kGrubMkrescue, "-o", out, tree.string()});
      break;
  }
  return out;
}

}  // namespace kiln::testing
