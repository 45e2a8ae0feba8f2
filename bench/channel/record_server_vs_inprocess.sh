#!/usr/bin/env bash
# CPU per frame of a 1920x1080 30 fps uncompressed recording kept in the memory server (default
# share of free memory) against the same recording kept in-process, on one private display in the
# same run: the runs interleaved, each case several times; medians, spread and frames written.
# The recorder's CPU includes stowhold's (quillo-cli waits for it, so its time is counted).
# usage: bench/channel/record_server_vs_inprocess.sh [build-folder] [runs]   (default build/bench, 3)
set -euo pipefail
build="${1:-build/bench}"
runs="${2:-3}"
cli="$build/bin/quillo-cli"
[ -x "$cli" ] || { echo "build $build first (cmake --preset bench && cmake --build --preset bench)" >&2; exit 2; }
seconds="${SECONDS_TO_RECORD:-10}"
work=$(mktemp -d)
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
trap 'kill $xpid 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=":$n"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

frames() { ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }

# one CASE -> "ms-per-frame frames"
one() {
  local extra=()
  [ "$1" = server ] && extra=(--set StowholdEnabled=1)
  /usr/bin/time -f "%U %S" -o "$work/time" "$cli" record -o "$work/q.avi" --seconds "$seconds" --codec raw \
    --set AviWidth=1920 --set AviHeight=1080 --set PixelFormat=6 --set DestTransferAreaType=0 "${extra[@]}" \
    >/dev/null 2>&1 || true
  local fn; fn=$(frames "$work/q.avi")
  awk -v t="$(cat "$work/time")" -v n="$fn" 'BEGIN { split(t, a, " "); printf "%.3f %d\n", (a[1] + a[2]) * 1000 / n, n }'
}

: >"$work/inprocess"; : >"$work/server"
for _ in $(seq "$runs"); do
  one inprocess >>"$work/inprocess"
  one server >>"$work/server"
done
stats() { sort -n "$1" | awk '{ v[NR] = $1; f = f (f ? "," : "") $2 } END {
  m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
  printf "%.2f %.2f %.2f %s\n", m, v[1], v[NR], f }'; }
read -r im il ih ifr < <(stats "$work/inprocess")
read -r sm sl sh sfr < <(stats "$work/server")
printf "in-process      median %6.2f ms CPU/frame (%.2f..%.2f), frames %s\n" "$im" "$il" "$ih" "$ifr"
printf "memory server   median %6.2f ms CPU/frame (%.2f..%.2f), frames %s\n" "$sm" "$sl" "$sh" "$sfr"
awk -v s="$sm" -v i="$im" 'BEGIN { r = s / i; printf "ratio           %.2f (goal <= 1.20: %s)\n", r, r <= 1.2 ? "met" : "NOT met" }'
