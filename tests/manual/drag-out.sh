#!/usr/bin/env bash
# Dragging the picture out, tried with the mouse on Xvfb under xfwm4: the picture of a camera
# on loopback is dragged from the picture area onto a drop target of our own
# (tests/manual/drop_target.cpp), which prints what it got.
#
#   tests/manual/drag-out.sh CAMVIEW
#
# Needs Xvfb, xfwm4, xdotool, g++ and Qt 6's development files, libjpeg-turbo-progs, python3.
set -euo pipefail
if [[ -z "${DRAG_OUT_BUS:-}" ]]; then DRAG_OUT_BUS=1 exec dbus-run-session -- "$0" "$@"; fi
cd "$(dirname "$0")/../.."
camview="$(readlink -f "$1")"
work="$(mktemp -d)"
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home" TMPDIR="$work/tmp"
mkdir -m 700 "$XDG_RUNTIME_DIR"; mkdir -p "$HOME" "$TMPDIR"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

g++ -std=c++20 -O1 -fPIC tests/manual/drop_target.cpp -o "$work/drop_target" $(pkg-config --cflags --libs Qt6Widgets)
mkdir -p "$work/cam/cgi-bin/viewer"
tests/manual/make-chart.py 1920 1080 | cjpeg -quality 92 >"$work/cam/cgi-bin/viewer/video.jpg"
echo "camera body: $(sha256sum <"$work/cam/cgi-bin/viewer/video.jpg" | cut -c1-64)"
(cd "$work/cam" && exec python3 -m http.server --bind 127.0.0.1 18095 >/dev/null 2>&1) &

export DISPLAY=:59
Xvfb $DISPLAY -screen 0 1920x1200x24 >/dev/null 2>&1 &
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xfwm4 --compositor=off >/dev/null 2>&1 &
sleep 1
"$camview" >"$work/camview.log" 2>&1 &
for _ in $(seq 100); do win=$(xdotool search --name "^Form1$" 2>/dev/null | head -1) && [[ -n "$win" ]] && break; sleep 0.1; done
sleep 0.5
xdotool windowactivate --sync "$win"
xdotool key Tab Tab; xdotool type --delay 20 "127.0.0.1"; xdotool key Tab; xdotool type --delay 20 "18095"
xdotool key Return; sleep 2
"$work/drop_target" >"$work/dropped.txt" &
target=$!
for _ in $(seq 100); do drop=$(xdotool search --name "^drop target$" 2>/dev/null | head -1) && [[ -n "$drop" ]] && break; sleep 0.1; done
sleep 1
eval "$(xdotool getwindowgeometry --shell "$drop")"
tx=$((X + 200)); ty=$((Y + 200))
# Press on the picture, move in steps past the drag distance, then over the target, release.
xdotool mousemove --window "$win" 150 150 mousedown 1
for step in $(seq 1 10); do xdotool mousemove_relative -- 5 5; sleep 0.05; done
for step in $(seq 1 20); do xdotool mousemove $((150 + (tx - 150) * step / 20)) $((150 + (ty - 150) * step / 20)); sleep 0.05; done
sleep 0.5; xdotool mouseup 1
for _ in $(seq 100); do kill -0 $target 2>/dev/null || break; sleep 0.1; done
sed 's/^/  dropped: /' "$work/dropped.txt"
