#!/usr/bin/env bash
# End to end: F3 on a webm clip made by ffmpeg opens it in the media viewer, which plays it on
# a machine without an audio device: the frames on the screen change as its position advances,
# and Space pauses it (the frames stay).
#   video.sh OSTREL_BINARY SCREENSHOT
set -euo pipefail

ostrel=$1
shot=${2%.png}

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

clips=$work/clips
mkdir -p "$clips"
ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 -t 20 -c:v libvpx -g 10 -y "$clips/clip.webm"
export SDL_AUDIODRIVER=dummy AUDIODEV=/nonexistent PULSE_SERVER=/nonexistent
# libmpv and the libraries it loads keep process-wide state to the end; a sanitized build
# would count it as leaked. The program's own allocations stay checked.
printf 'leak:libmpv.so\nleak:libcrypto.so\nleak:libsrt-gnutls.so\nleak:libgnutls.so\nleak:libavformat.so\nleak:libavcodec.so\n' >"$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

start 1 "$clips"
sleep 1.5
keys End F3

# The left pane's video area, in two screenshots taken a moment apart.
area() {
  import -window root "$1" 2>/dev/null && convert "$1" -crop 600x400+200+250 +repage "$1"
}
differs() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" != 0 ]; }
playing() {
  area "$shot-a.png" && sleep 0.6 && area "$shot-b.png" && differs "$shot-a.png" "$shot-b.png"
}
wait_until playing || fail "the video's frames did not change on the screen"
keys space
sleep 1
area "$shot-paused-a.png"
sleep 0.8
area "$shot-paused-b.png"
differs "$shot-paused-a.png" "$shot-paused-b.png" && fail "Space did not pause the video"
import -window root "$shot.png" || true
close_and_wait
echo "video e2e: ok"
