#!/usr/bin/env bash
# CPU per frame of 1920x1080 recordings at 30 fps of a moving scene: quillo-cli record against
# ffmpeg -f x11grab with the same codec settings, on the same private display, in the same run.
# Each case runs RUNS times (default 3), ours and ffmpeg's interleaved; it prints the medians and
# spreads (min-max) of CPU per frame (user + system of the recorder and its children, over the
# frames written), the ratio of the medians, and the frames each run wrote. Every case runs on 4
# cores and on 2 (taskset; the display server shares the recorder's cores, the moving scene runs
# on cores of its own). "loaded" cases add one busy process per core on the recorder's cores.
# The memory-server cases compare against our own in-process recording of the same run.
#
# usage: bench/record_vs_ffmpeg.sh [build-folder]   (default build/bench; run after building it)
# environment: SECONDS_TO_RECORD (10), RUNS (3), CASES (space-separated case names, default all),
#              CORE_SETS ("4 2")
set -euo pipefail
build="${1:-build/bench}"
cli="$build/bin/quillo-cli"
[ -x "$cli" ] || { echo "build $build first (cmake --preset bench && cmake --build --preset bench)" >&2; exit 2; }
seconds="${SECONDS_TO_RECORD:-10}"
runs="${RUNS:-3}"
all_cases="raw raw-loaded ffv1 h264 mjpeg server-default server-1pct"
cases="${CASES:-$all_cases}"
core_sets="${CORE_SETS:-4 2}"
total=$(nproc)
[ "$total" -ge 6 ] || echo "note: $total cores; the scene shares the recorder's cores" >&2
scene_cores="$((total - 2))-$((total - 1))"

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
pids+=("$xpid")
export DISPLAY=":$n"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# The moving scene: a test pattern with moving parts filling the screen.
SDL_VIDEODRIVER=x11 taskset -c "$scene_cores" ffplay -v error -an -noborder -left 0 -top 0 -x 1920 -y 1080 \
  -f lavfi -i "testsrc2=size=1920x1080:rate=30" >/dev/null 2>&1 &
pids+=("$!")
sleep 2

frames() { ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1" 2>/dev/null || echo 0; }
# run CORES OUT command... -> prints "cpu_seconds frames"
run_one() {
  local cores=$1 out=$2
  shift 2
  rm -f "$out"
  /usr/bin/time -f "%U %S" -o "$work/time" taskset -c "$cores" "$@" >/dev/null 2>"$work/log" || true
  local fr
  fr=$(frames "$out")
  awk -v f="$fr" '{ printf "%.3f %d\n", $1 + $2, f }' "$work/time"
}

ours_args() {  # case -> quillo-cli arguments
  local base=(record --seconds "$seconds" --set AviWidth=1920 --set AviHeight=1080 --set PixelFormat=6
    --set DestTransferAreaType=0)
  case $1 in
    raw | raw-loaded) echo "${base[*]} --codec raw" ;;
    ffv1) echo "${base[*]} --codec ffv1" ;;
    h264) echo "${base[*]} --codec h264" ;;
    mjpeg) echo "${base[*]} --codec mjpeg" ;;
    server-default) echo "${base[*]} --codec raw --set StowholdEnabled=1" ;;
    server-1pct) echo "${base[*]} --codec raw --set StowholdEnabled=1 --set StowholdSize=1" ;;
  esac
}
peer_args() {  # case -> ffmpeg output options (empty: the peer is our in-process raw recording)
  case $1 in
    raw | raw-loaded) echo "-c:v rawvideo -pix_fmt bgr24" ;;
    ffv1) echo "-c:v ffv1 -level 3 -slices 24" ;;
    h264) echo "-c:v libx264 -preset veryfast -crf 23 -bf 0 -pix_fmt yuv420p" ;;
    mjpeg) echo "-c:v mjpeg -q:v 3 -pix_fmt yuvj420p" ;;
    *) echo "" ;;
  esac
}

# median and spread of "cpu frames" lines, as ms per frame: "median min max frames,frames,..."
summary() {
  local fr
  fr=$(awk '{ printf "%s%d", (NR > 1 ? "," : ""), $2 }' "$1")
  awk '{ printf "%.4f\n", ($2 > 0 ? $1 * 1000 / $2 : 1e9) }' "$1" | sort -n |
    awk -v fr="$fr" '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.2f %.2f %.2f %s\n", m, v[1], v[NR], fr }'
}

expected=$((seconds * 30))
# Other work on the machine shifts both sides; each line ends with the 1-minute load average.
printf "%-15s %-5s | %-28s | %-28s | %s\n" case cores "ours ms/frame med [min-max]" "peer ms/frame med [min-max]" "ratio; frames ours / peer (of $expected); load"
for c in $cases; do
  for k in $core_sets; do
    cores="0-$((k - 1))"
    taskset -p -c "$cores" "$xpid" >/dev/null
    busy=()
    if [ "$c" = raw-loaded ]; then
      for i in $(seq 0 $((k - 1))); do
        taskset -c "$i" sh -c 'while :; do :; done' &
        busy+=("$!")
        pids+=("$!")
      done
    fi
    : >"$work/ours" && : >"$work/peer"
    read -r -a ours <<<"$(ours_args "$c")"
    read -r -a peer <<<"$(peer_args "$c")"
    for _ in $(seq "$runs"); do
      run_one "$cores" "$work/q.avi" "$cli" "${ours[@]}" -o "$work/q.avi" >>"$work/ours"
      if [ ${#peer[@]} -gt 0 ]; then
        run_one "$cores" "$work/f.avi" ffmpeg -y -v error -f x11grab -framerate 30 -video_size 1920x1080 -i "$DISPLAY" \
          -t "$seconds" "${peer[@]}" "$work/f.avi" >>"$work/peer"
      else
        run_one "$cores" "$work/p.avi" "$cli" "${ours[@]/StowholdEnabled=1/StowholdEnabled=0}" -o "$work/p.avi" >>"$work/peer"
      fi
    done
    for p in "${busy[@]}"; do kill "$p" 2>/dev/null || true; done
    read -r om omin omax ofr <<<"$(summary "$work/ours")"
    read -r pm pmin pmax pfr <<<"$(summary "$work/peer")"
    peer_name=ffmpeg
    [ ${#peer[@]} -gt 0 ] || peer_name="ours in-process"
    printf "%-15s %-5s | %7.2f [%6.2f-%6.2f]       | %7.2f [%6.2f-%6.2f] %-6s | %.2f; %s / %s; %s\n" "$c" "$k" \
      "$om" "$omin" "$omax" "$pm" "$pmin" "$pmax" "${peer_name%% *}" "$(awk -v a="$om" -v b="$pm" 'BEGIN { print a / b }')" \
      "$ofr" "$pfr" "$(cut -d' ' -f1 /proc/loadavg)"
  done
done
