#!/usr/bin/env bash
# Builds and runs every test: the normal build (build/) and the
# AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan/).
# OSTREL_TEST_CONFIGS="normal" or "asan" runs one configuration only.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
configs=${OSTREL_TEST_CONFIGS:-"normal asan"}
status=0
for config in $configs; do
  case $config in
    normal) dir=build;      extra=() ;;
    asan)   dir=build-asan; extra=(-DOSTREL_SANITIZE=address) ;;
    *) echo "unknown configuration: $config" >&2; exit 2 ;;
  esac
  echo "=== $config build ($dir) ==="
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== $config tests ==="
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 || status=1
done
exit $status
