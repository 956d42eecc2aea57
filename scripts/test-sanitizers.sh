#!/usr/bin/env bash
# Builds the back end and its C++ tests with sanitizers in a build folder of
# their own and runs the CTest suite there. The page and end-to-end tests run
# once, in the normal build (scripts/test.sh).
#   address (default): AddressSanitizer and UndefinedBehaviorSanitizer, every test, in build-asan/
#   thread:            ThreadSanitizer, the suites that run threads, in build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test

kind=${1:-address}
case "$kind" in
  address)
    dir=build-asan
    flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    filter=()
    targets=() # all: the command-line program runs in the loop-device tests
    # A frame's locals stay poisoned after it returns, so a thread that writes
    # into a returned caller's objects is caught.
    export ASAN_OPTIONS=detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1
    export UBSAN_OPTIONS=print_stacktrace=1
    ;;
  thread)
    dir=build-tsan
    flags="-fsanitize=thread -fno-omit-frame-pointer"
    filter=(-R '^(FlashThread|FlashRequest|Cli|Ledger|RegistryTest|DispatchTest|PageEvents|VolumeProbe|Process|BackgroundThreads|DownloadImage|ReleaseDownload|WifiTest[A-Za-z]*|SshCommandsTest)\.')
    targets=(kiln_tests)
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    ;;
  *)
    echo "usage: scripts/test-sanitizers.sh [address|thread]" >&2
    exit 2
    ;;
esac

if [[ ! -f $dir/build.ninja ]]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DKILNPRESS_TEST_HOOKS=ON >/dev/null
fi
ninja -C "$dir" --quiet "${targets[@]}"
ctest --test-dir "$dir" --output-on-failure -j2 "${filter[@]}"
