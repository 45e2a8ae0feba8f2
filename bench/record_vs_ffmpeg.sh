#!/usr/bin/env bash
# CPU per frame of a 10-second 1920x1080 recording at 30 fps into uncompressed 24-bit AVI:
# quillo-cli record against ffmpeg -f x11grab on the same private display, in the same run;
# then the same scaled to 1280x720 (ffmpeg with bilinear scaling); then the unscaled recording
# alone with the display server and the recorder held to two processor cores.
# usage: bench/record_vs_ffmpeg.sh [build-folder]   (default build/bench; run after building it)
set -euo pipefail
build="${1:-build/bench}"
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
# cpu TIMEFILE -> "user sys" seconds
measure() { /usr/bin/time -f "%U %S" -o "$work/time" "$@" >/dev/null 2>&1 || true; cat "$work/time"; }

run_case() {
  local label=$1 w=$2 h=$3
  local q f qcpu fcpu qn fn
  q=$(measure "$cli" record -o "$work/q.avi" --seconds "$seconds" --set AviWidth=$w --set AviHeight=$h \
        --set PixelFormat=6 --set DestTransferAreaType=0)
  local scale=()
  [ "$w" != 1920 ] && scale=(-vf "scale=$w:$h:flags=bilinear")
  f=$(measure ffmpeg -y -v error -f x11grab -framerate 30 -video_size 1920x1080 -i "$DISPLAY" -t "$seconds" \
        "${scale[@]}" -c:v rawvideo -pix_fmt bgr24 "$work/f.avi")
  qn=$(frames "$work/q.avi"); fn=$(frames "$work/f.avi")
  awk -v l="$label" -v q="$q" -v f="$f" -v qn="$qn" -v fn="$fn" 'BEGIN {
    split(q, a, " "); split(f, b, " ");
    qt = (a[1] + a[2]) * 1000 / qn; ft = (b[1] + b[2]) * 1000 / fn;
    printf "%-22s quillo: %5d frames, user %.2f s, sys %.2f s, %.2f ms CPU/frame | ffmpeg: %5d frames, user %.2f s, sys %.2f s, %.2f ms CPU/frame | ratio %.2f\n",
      l, qn, a[1], a[2], qt, fn, b[1], b[2], ft, qt / ft }'
}
run_case "1920x1080 unscaled" 1920 1080
run_case "1920x1080 -> 1280x720" 1280 720

# Two cores: the display server and the recorder pinned to CPUs 0 and 1. Sustained means every
# frame written and the store not growing (the most frames waiting at any progress line).
taskset -p -c 0,1 "$xpid" >/dev/null
taskset -c 0,1 "$cli" record -o "$work/q.avi" --seconds "$seconds" --set AviWidth=1920 --set AviHeight=1080 \
  --set PixelFormat=6 --set DestTransferAreaType=0 2>"$work/progress" >/dev/null
awk -v n="$(frames "$work/q.avi")" -v s="$seconds" '/^captured/ { w = $4 + 0; if (w > max) max = w }
  END { printf "1920x1080 on 2 cores   quillo: %5d frames in %d s, at most %d waiting in the store\n", n, s, max }' "$work/progress"
