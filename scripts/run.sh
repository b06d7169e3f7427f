#!/usr/bin/env bash
# The main job: builds the project, starts the simulated computer with one
# Ostrel-K1 with the microphone option and a test signal on its inputs, runs
# cardtool against it in this terminal, and stops the machine when cardtool
# ends. The cards' flash lives in the user's state folder, so settings made
# here are still there next time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

state="${OSTREL_STATE:-${XDG_STATE_HOME:-$HOME/.local/state}/ostrel}"
run="$(mktemp -d "${TMPDIR:-/tmp}/ostrel-run-XXXXXX")"
(umask 077; mkdir -p "$state")  # the machine refuses a folder others can write
# The machine's socket is where every program of this user finds it
# ($OSTREL_MACHINE when set, else the user's runtime folder), so that
# ostrel-control in another terminal reaches it without options.
socket=(); [ -n "${OSTREL_MACHINE:-}" ] && socket=(--socket "$OSTREL_MACHINE")

machine_pid=""
stop_machine() {
  if [ -n "$machine_pid" ]; then
    kill -TERM "$machine_pid" 2>/dev/null || true
    wait "$machine_pid" 2>/dev/null || true
    machine_pid=""
  fi
  rm -rf "$run"
}
trap stop_machine EXIT

mkfifo "$run/ready"
build/bin/ostrel-machine "${socket[@]}" --state "$state" --log "$state/machine.log" \
  --card "k1-mic,in0=sine:1000:-6,in1=sine:440:-12,in2=sine:1000:-3,in3=sine:2000:-20" >"$run/ready" &
machine_pid=$!
if ! grep -q -m1 '^ready$' "$run/ready"; then
  echo "ostrel-machine did not start; see $state/machine.log" >&2
  exit 1
fi

build/bin/cardtool
