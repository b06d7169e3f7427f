#!/usr/bin/env bash
# Builds and runs every test: the normal build (build/), the
# AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan/), and a
# ThreadSanitizer run of the concurrency tests (build-tsan/), and a bounded
# libFuzzer run of every fuzz target, built with clang (build-fuzz/).
# OSTREL_TEST_CONFIGS="normal", "asan", "tsan" or "fuzz" runs one
# configuration only (several separated by blanks).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
configs=${OSTREL_TEST_CONFIGS:-"normal asan tsan fuzz"}

# The concurrency tests that the ThreadSanitizer run covers, and their programs.
tsan_targets=(kernel_tests machine_tests driver_tests api_tests win32_tests)
tsan_tests='^(GuardedMutex|SpinLock|Event|Events|Dpc|Interrupt|RemoveLock)\.|^Machine\.|^api\..*Event|^driver\.(ControlRequest|Xdma|Adapter|Card(Removal|RemoveLock|Reference)|DmaRing|MadiRing)'

status=0
for config in $configs; do
  targets=()
  select=()
  case $config in
    normal) dir=build;      extra=() ;;
    asan)   dir=build-asan; extra=(-DOSTREL_SANITIZE=address) ;;
    tsan)   dir=build-tsan; extra=(-DOSTREL_SANITIZE=thread); targets=(--target "${tsan_targets[@]}"); select=(-R "$tsan_tests") ;;
    fuzz)   dir=build-fuzz; extra=(-DOSTREL_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++); targets=(--target fuzzers); select=(-L fuzz) ;;
    *) echo "unknown configuration: $config" >&2; exit 2 ;;
  esac
  echo "=== $config build ($dir) ==="
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs" "${targets[@]}"
  echo "=== $config tests ==="
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 "${select[@]}" || status=1
done
exit $status
