#!/usr/bin/env bash
# What a newcomer reads when something goes wrong, taken from the real window: camview runs on
# Xvfb, its fields are typed with xdotool as a user types them, 連線 is pressed with Return, and
# the message box's text is copied with Ctrl+C and read back from the clipboard.
#
#   tests/manual/first-minutes.sh CAMVIEW [TESTCARD]
#
# CAMVIEW is the program to try (e.g. build/camview); TESTCARD the demo camera's test card
# program (default: build/tools/testcard/camview-testcard). Needs xvfb-run, xdotool, xclip,
# lighttpd and python3; the cameras listen on 127.0.0.1 only.
set -euo pipefail
cd "$(dirname "$0")/../.."
camview="$(readlink -f "$1")"
testcard="$(readlink -f "${2:-build/tools/testcard/camview-testcard}")"
work="$(mktemp -d)"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

echo "== started without a graphical session"
set +e
env -i PATH=/usr/bin:/bin "$camview" >/dev/null 2>"$work/stderr"
echo "exit status $?"
set -e
sed 's/^/  stderr: /' "$work/stderr"

# Cameras: one with nothing at the snapshot path (Python's file server), and the demo camera,
# which asks for Digest credentials.
mkdir "$work/empty"
(cd "$work/empty" && exec python3 -m http.server --bind 127.0.0.1 18081 >/dev/null 2>&1) &
tools/democam --port 18082 --cgi "$testcard" >"$work/democam.log" &
for _ in $(seq 100); do grep -q '^democam: address' "$work/democam.log" 2>/dev/null && break; sleep 0.1; done
sleep 0.5

# One case: the four fields as typed (a field left empty with ""), then 連線; prints the message.
try() {
  local what="$1" address="$2" port="$3" user="$4" password="$5"
  echo "== $what (address '$address', port '$port', user '$user', password '$password')"
  xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    "$1" & pid=$!
    for _ in $(seq 100); do win=$(xdotool search --name "^Form1$" 2>/dev/null | head -1) && [[ -n "$win" ]] && break; sleep 0.1; done
    sleep 0.5
    xdotool windowfocus --sync "$win"
    xdotool key Tab Tab
    [[ -n "$2" ]] && xdotool type --delay 20 "$2"
    xdotool key Tab; [[ -n "$3" ]] && xdotool type --delay 20 "$3"
    xdotool key Tab; [[ -n "$4" ]] && xdotool type --delay 20 "$4"
    xdotool key Tab; [[ -n "$5" ]] && xdotool type --delay 20 "$5"
    xdotool key Return
    box=""
    for _ in $(seq 200); do
      box=$(xdotool search --onlyvisible --name "^camview$" 2>/dev/null | grep -v "^$win$" | head -1) && [[ -n "$box" ]] && break
      sleep 0.1
    done
    if [[ -z "$box" ]]; then echo "  (no message box)"; else
      sleep 0.3
      xdotool windowfocus --sync "$box"; xdotool key ctrl+c; sleep 0.3
      echo "  message: $(xclip -o -selection clipboard)"
    fi
    kill $pid; wait $pid 2>/dev/null
  ' _ "$camview" "$address" "$port" "$user" "$password"
}

try "a port with nothing at the snapshot path" 127.0.0.1 18081 "" ""
try "a camera that asks for credentials, none typed" 127.0.0.1 18082 "" ""
try "the same, with a wrong password" 127.0.0.1 18082 demo wrong
try "a URL pasted into the address field" "http://127.0.0.1:18082/" 18082 demo camview
try "host:port in the address field" "127.0.0.1:18082" 18082 demo camview
try "the port left empty at the first Connect" 127.0.0.1 "" demo camview
try "the address left empty" "" 18082 demo camview
try "a port out of range" 127.0.0.1 99999 demo camview
try "a port that is not a number" 127.0.0.1 http demo camview
