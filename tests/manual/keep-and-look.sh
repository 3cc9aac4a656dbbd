#!/usr/bin/env bash
# The picture's menu tried as a user tries it, on Xvfb under xfwm4: a 3840x2160 chart fetched
# from a camera on loopback, saved (compared with sha256sum), saved into a full and a
# read-only folder (the message, read back through the clipboard, and what is left there),
# copied and pasted with xclip, shown at full size at 1x and 2x (a screenshot's crop compared
# with djpeg's pixels), and the memory of an 8K picture with the full-size window open.
#
#   tests/manual/keep-and-look.sh CAMVIEW
#
# Needs Xvfb, xfwm4, xdotool, xclip, xwd (x11-apps), netpbm, libjpeg-turbo-progs and python3;
# run as root (the full and the read-only folder are tmpfs mounts in a mount namespace of its
# own). The camera is Python's file server on 127.0.0.1.
set -euo pipefail
if [[ -z "${KEEP_AND_LOOK_NS:-}" ]]; then
  # xfwm4 keeps its settings in xfconfd, which it reaches over a session bus of its own.
  KEEP_AND_LOOK_NS=1 exec unshare -m --propagation private dbus-run-session -- "$0" "$@"
fi
cd "$(dirname "$0")/../.."
camview="$(readlink -f "$1")"
work="$(mktemp -d)"
export XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
mkdir -m 700 "$XDG_RUNTIME_DIR"; mkdir -p "$HOME/Pictures"
trap 'kill $(jobs -p) 2>/dev/null || true; umount "$work/full" "$work/ro" 2>/dev/null || true; rm -rf "$work"' EXIT

mib() { awk -v k="$2" '$1==k":" {printf "%.1f MiB", $2/1024}' "/proc/$1/status"; }
# The threads the program runs: one, whatever window is open.
threads() { echo "  threads: $(ls "/proc/$pid/task" | wc -l) ($1)"; }

echo "== pictures"
mkdir -p "$work/cam/cgi-bin/viewer"
tests/manual/make-chart.py 3840 2160 | cjpeg -quality 92 >"$work/chart.jpg"
tests/manual/make-chart.py 7680 4320 | cjpeg -quality 92 >"$work/chart8k.jpg"
# camview decodes with the floating-point DCT.
djpeg -dct float -ppm "$work/chart.jpg" >"$work/chart.ppm"
cp "$work/chart.jpg" "$work/cam/cgi-bin/viewer/video.jpg"
echo "camera body: $(sha256sum <"$work/chart.jpg" | cut -c1-64) ($(stat -c %s "$work/chart.jpg") bytes)"
(cd "$work/cam" && exec python3 -m http.server --bind 127.0.0.1 18091 >/dev/null 2>&1) &
mkdir "$work/full" "$work/ro"
mount -t tmpfs -o size=256k tmpfs "$work/full"
mount -t tmpfs -o size=1m,ro tmpfs "$work/ro"

display=:57
Xvfb $display -screen 0 1920x1200x24 >/dev/null 2>&1 &
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xfwm4 --compositor=off >/dev/null 2>&1 &
sleep 1

# Starts camview (extra environment in "$@"), types the camera's address and port, connects.
start() {
  env "$@" "$camview" >"$work/camview.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do win=$(xdotool search --name "^Form1$" 2>/dev/null | head -1) && [[ -n "$win" ]] && break; sleep 0.1; done
  sleep 0.5
  xdotool windowactivate --sync "$win"
  xdotool key Tab Tab; xdotool type --delay 20 "127.0.0.1"; xdotool key Tab; xdotool type --delay 20 "18091"
  xdotool key Return
  sleep 2
}
# The id of the visible window whose title matches $1, waited for.
window() {
  local id=""
  for _ in $(seq 100); do id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -v "^$win$" | head -1) && [[ -n "$id" ]] && break; sleep 0.1; done
  echo "$id"
}
# Opens the picture's menu with Shift+F10 and waits until it is up (a window more of camview's).
menu() {
  xdotool windowactivate --sync "$win"; sleep 0.3
  local before; before=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)
  xdotool key shift+F10
  for _ in $(seq 100); do (( $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l) > before )) && break; sleep 0.1; done
  sleep 0.5
}
# Reads the message box's text through the clipboard and closes it.
message() {
  local box; box=$(window "^camview$")
  if [[ -z "$box" ]]; then echo "  (no message box)"; return; fi
  sleep 0.3; xdotool windowactivate --sync "$box"; xdotool key ctrl+c; sleep 0.3
  echo "  message: $(xclip -o -selection clipboard)"
  xdotool key Escape; sleep 1
}
# Save picture as… from the menu (Shift+F10, the first item); with $1, that path is typed
# over the proposed name.
save() {
  menu; xdotool key Return
  local dialog; dialog=$(window "^Save picture as$")
  if [[ -z "$dialog" ]]; then
    echo "  (no dialog)"
    [[ -n "${SHOTS:-}" ]] && xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$SHOTS/no-dialog.png"
    return
  fi
  sleep 1.5
  threads "the save dialog open"
  xdotool windowactivate --sync "$dialog" 2>/dev/null; sleep 0.3
  if [[ -n "${1:-}" ]]; then xdotool key ctrl+a; xdotool type --delay 5 "$1"; fi
  # Pressed again should the first Return not reach the dialog.
  for _ in 1 2 3; do
    xdotool key Return; sleep 1.5
    xdotool search --onlyvisible --name "^Save picture as$" >/dev/null 2>&1 || break
  done
}

echo "== the menu (Shift+F10), screenshot in ${SHOTS:-(set SHOTS to a folder to keep it)}"
start
threads "the picture shown"
menu
threads "the menu open"
[[ -n "${SHOTS:-}" ]] && xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$SHOTS/menu.png"
xdotool key Escape; sleep 0.3

echo "== save into the Pictures folder, the name proposed"
save
for _ in $(seq 100); do compgen -G "$HOME/Pictures/*.jpg" >/dev/null && break; sleep 0.1; done
[[ -n "${SHOTS:-}" ]] && xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$SHOTS/saved.png"
saved=$(ls "$HOME"/Pictures/*.jpg 2>/dev/null | head -1 || true)
if [[ -n "$saved" ]]; then echo "saved:       $(sha256sum <"$saved" | cut -c1-64) $(basename "$saved")"
else echo "  (nothing saved in $HOME/Pictures)"; fi
echo "camera body: $(sha256sum <"$work/chart.jpg" | cut -c1-64)"

echo "== save into a full folder (tmpfs of 256 KiB)"
save "$work/full/x.jpg"; message; echo "  left there: [$(ls -A "$work/full")]"
echo "== save into a read-only folder"
save "$work/ro/x.jpg"; message; echo "  left there: [$(ls -A "$work/ro")]"

echo "== copy, then paste into another program (xclip)"
menu; xdotool key Down Return; sleep 1
threads "the picture on the clipboard"
echo "  targets: $(xclip -o -selection clipboard -t TARGETS | tr '\n' ' ')"
echo "  image/jpeg: $(xclip -o -selection clipboard -t image/jpeg | sha256sum | cut -c1-64)"
xclip -o -selection clipboard -t image/png >"$work/pasted.png"
pngtopnm "$work/pasted.png" >"$work/pasted.ppm"
echo "  image/png: $(pnmfile "$work/pasted.ppm" | cut -d: -f2); pixels equal djpeg's: $(cmp -s "$work/pasted.ppm" "$work/chart.ppm" && echo yes || echo NO)"

# Full size by double-click; compares the window's top-left 800x600 device pixels with the
# decoder's, then after scrolling with the keyboard.
fullsize() {
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove --window "$win" $(( 48 * $1 + 100 )) $(( 40 * $1 + 100 )) click --repeat 2 --delay 80 1
  local full; full=$(window "\\(3840 x 2160, 100 %\\)")
  [[ -n "$full" ]] || { echo "  (no full-size window)"; return; }
  sleep 1
  echo "  window: $(xdotool getwindowname "$full"), $(xdotool getwindowgeometry "$full" | grep Geometry)"
  xwd -id "$full" -silent | xwdtopnm 2>/dev/null | pnmcut 0 0 800 600 >"$work/shot.ppm"
  pnmcut 0 0 800 600 "$work/chart.ppm" >"$work/want.ppm"
  echo "  top left 800x600 equals the decoder's: $(cmp -s "$work/shot.ppm" "$work/want.ppm" && echo yes || echo NO)"
  xdotool windowactivate --sync "$full"; xdotool key Right Right Right Down Down; sleep 0.5
  echo "  (scrolled with the arrow keys)"
  xdotool key 0; sleep 0.5; echo "  key 0: $(xdotool getwindowname "$full")"
  xdotool key 1; sleep 0.5; echo "  key 1: $(xdotool getwindowname "$full")"
  echo "  memory with it open: VmRSS $(mib $pid VmRSS), VmHWM $(mib $pid VmHWM)"
  threads "the full-size window open"
  xdotool key Escape; sleep 0.5
  echo "  after Esc: $(xdotool search --onlyvisible --name "\\(3840 x 2160" | wc -l) full-size windows"
}
echo "== full size at 1x"
fullsize 1
kill $pid; wait $pid 2>/dev/null || true

echo "== full size at 2x (QT_SCALE_FACTOR=2)"
start QT_SCALE_FACTOR=2
fullsize 2
kill $pid; wait $pid 2>/dev/null || true

echo "== an 8K picture (7680x4320), full size open"
cp "$work/chart8k.jpg" "$work/cam/cgi-bin/viewer/video.jpg"
start
echo "  shown in the area: VmRSS $(mib $pid VmRSS), VmHWM $(mib $pid VmHWM)"
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove --window "$win" 148 140 click --repeat 2 --delay 80 1
full=$(window "\\(7680 x 4320, 100 %\\)"); sleep 1
echo "  full size open: VmRSS $(mib $pid VmRSS), VmHWM $(mib $pid VmHWM)"
xdotool windowactivate --sync "$full"; xdotool key End; sleep 0.5; xdotool key 0; sleep 0.5
echo "  scrolled to the end and fitted: VmRSS $(mib $pid VmRSS), VmHWM $(mib $pid VmHWM)"
xdotool windowactivate --sync "$win"; xdotool key Return; sleep 3
echo "  a new 8K picture fetched with it open: VmRSS $(mib $pid VmRSS), VmHWM $(mib $pid VmHWM); $(xdotool getwindowname "$full")"
kill $pid; wait $pid 2>/dev/null || true
