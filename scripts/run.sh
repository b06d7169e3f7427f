#!/usr/bin/env bash
# The main job: builds the project, starts the simulated computer with one
# Ostrel-K1 with the microphone option and a test signal on its inputs, then
# Halvorn when a display is available (cardtool in this terminal otherwise),
# and stops the machine when the program ends: the machine's stop is the
# computer's shutdown, at which the driver stores the card's configuration.
# The cards' flash lives in the user's state folder, so settings made here
# are still there next time.
#
#   scripts/run.sh            Halvorn with a display, else cardtool
#   scripts/run.sh halvorn    Halvorn (needs a display: DISPLAY or WAYLAND_DISPLAY)
#   scripts/run.sh cardtool   cardtool in this terminal
set -euo pipefail
cd "$(dirname "$0")/.."

program="${1:-auto}"
has_display() { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }
case "$program" in
  auto) if has_display; then program=halvorn; else program=cardtool; fi ;;
  halvorn) has_display || { echo "run.sh: Halvorn needs a display (DISPLAY or WAYLAND_DISPLAY)" >&2; exit 2; } ;;
  cardtool) ;;
  *) echo "usage: scripts/run.sh [halvorn|cardtool]" >&2; exit 2 ;;
esac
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

if [ "$program" = cardtool ]; then
  build/bin/cardtool
  exit
fi

# Halvorn's settings for the simulated computer live beside its flash: its
# power-off command (after a firmware update) shuts the simulated computer
# down, never this one.
config="$state/config"
(umask 077; mkdir -p "$config/Velmora")
printf '[General]\npowerOffCommand=kill -TERM %s\n' "$machine_pid" >"$config/Velmora/Halvorn.conf"
status=0
XDG_CONFIG_HOME="$config" build/bin/halvorn || status=$?
exit "$status"
