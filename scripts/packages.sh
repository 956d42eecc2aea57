# The Debian packages the set-up installs, each beside what uses it.
# Sourced by scripts/setup.sh, which installs them, and by .ci/run, which
# checks that the build used nothing else.

# Building the program.
build_packages=(
  g++ cmake ninja-build pkg-config
  nlohmann-json3-dev                  # JSON
  libsodium-dev                       # random salts, release signatures
  libcrypt-dev                        # SHA-512-crypt of the admin password
  zlib1g-dev                          # CRC-32 of GPT partition tables (stand-ins)
  libssl-dev                          # SHA-256 of the shasum stand-in
  libsecret-1-dev                     # the secret store
  libgtk-3-dev libwebkit2gtk-4.1-dev  # the window and its web view
)

# Programs the back end and the stand-ins start; no build step sees them.
runtime_packages=(
  coreutils    # head, date, sync, cp, cat (flash scripts, ledger time)
  bash         # the write and read-back scripts need `set -o pipefail`
  xz-utils     # xz: compressed images
  pv           # write and read-back progress
  util-linux   # losetup (FAT volumes over a loop device), blockdev
  fusefat fuse # mounting FAT volumes where the kernel has no vfat
  udisks2 polkitd  # the desktop's disk service: the stand-ins mount, unmount, eject and open disks through it
  curl         # signed release downloads
  openssh-client  # ssh-keygen: SSH keys for unattended installs
)

# The tests only.
test_packages=(
  googletest libgtest-dev libgmock-dev  # C++ tests
  python3                               # scripted fake programs, the loopback release server
  perl                                  # the Perl shasum our shasum stand-in is held to
  openssl                               # cross-checks the SHA-512-crypt hash
  dosfstools                            # mkfs.fat: FAT fixtures
  minisign                              # signs test release manifests with the test key
  xorriso                               # a real hybrid installer ISO for the GPT surgery
  grub-common grub-pc-bin grub-efi-amd64-bin  # installer ISOs as distributions make them (grub-mkrescue, GRUB's hybrid MBR)
  gdisk                                 # sgdisk -v checks every partition table we write
  mtools                                # reads FAT volumes independently of our reader
  dbus gnome-keyring                    # a private Secret Service
  udev                                  # systemd-udevd for the tests' private desktop (udisks reads what it probes)
  xvfb xauth webkit2gtk-driver          # the window under a virtual display, through WebDriver
  dpkg-dev                              # dpkg-shlibdeps: the .deb's library dependencies (cpack)
  desktop-file-utils                    # desktop-file-validate checks the desktop entry
  man-db                                # man -l renders the manual page with its warnings
)

# The fuzz targets (fuzz/, scripts/test-fuzz.sh): clang with libFuzzer and the
# sanitizer runtimes.
fuzz_packages=(
  clang               # the compiler libFuzzer needs
  libclang-rt-14-dev  # -fsanitize=fuzzer,address,undefined
)
