#!/usr/bin/env bash
# CPU per frame of a whole 1920x1080 recording at 30 fps into uncompressed 24-bit AVI, with the
# mouse pointer drawn (DrawCursor=1) against the same recording without it (DrawCursor=0), on a
# private display with the pointer over the recorded screen. Runs alternate between the two
# sides (RUNS each, at least 3); medians, spread and the ratio of the medians are printed.
# usage: bench/pointer_record.sh [build-folder]   (default build/bench; run after building it)
set -euo pipefail
build="${1:-build/bench}"
cli="$build/bin/quillo-cli"
[ -x "$cli" ] || { echo "build $build first (cmake --preset bench && cmake --build --preset bench)" >&2; exit 2; }
seconds="${SECONDS_TO_RECORD:-5}"
runs="${RUNS:-5}"
[ "$runs" -ge 3 ] || runs=3
work=$(mktemp -d)
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
trap 'kill $xpid 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=":$n"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdotool mousemove 960 540

frames() { ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }
# Milliseconds of CPU (user + system) per written frame of one recording.
record() {
  /usr/bin/time -f "%U %S" -o "$work/time" "$cli" record -o "$work/q.avi" --seconds "$seconds" \
    --set AviWidth=1920 --set AviHeight=1080 --set PixelFormat=6 --set DestTransferAreaType=0 \
    --set DrawCursor="$1" >/dev/null 2>&1
  awk -v n="$(frames "$work/q.avi")" '{ printf "%.4f\n", ($1 + $2) * 1000 / n }' "$work/time"
}

: >"$work/off"
: >"$work/on"
for i in $(seq "$runs"); do
  if [ $((i % 2)) -eq 1 ]; then record 0 >>"$work/off"; record 1 >>"$work/on"
  else record 1 >>"$work/on"; record 0 >>"$work/off"; fi
done
stats() { sort -n "$1" | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
  printf "%.3f %.3f %.3f\n", m, v[1], v[NR] }'; }
read -r om omin omax < <(stats "$work/off")
read -r pm pmin pmax < <(stats "$work/on")
awk -v om="$om" -v omin="$omin" -v omax="$omax" -v pm="$pm" -v pmin="$pmin" -v pmax="$pmax" -v r="$runs" 'BEGIN {
  printf "1920x1080 recording, %d runs each: without pointer %.3f ms CPU/frame (%.3f-%.3f) | with pointer %.3f ms CPU/frame (%.3f-%.3f) | ratio %.4f\n",
    r, om, omin, omax, pm, pmin, pmax, pm / om }'
