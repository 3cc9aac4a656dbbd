#!/usr/bin/env bash
# Return in the real window under a window manager, with a camera on loopback that answers
# late: how many requests three taps of Return make, how many new presses of Return the message
# box after a slow failure needs, how many requests a held Return makes, and whether the next
# Return in a field fetches once the box was closed with Escape. Last, whether the program ends
# when another program destroys its window.
#
#   return_after_slow_connect.sh CAMVIEW [DELAY]
#
#   CAMVIEW  the program to drive
#   DELAY    seconds the camera waits before it answers (default 2)
#
# Needs Xvfb, xfwm4 (or kwin-x11), xdotool, wmctrl, python3 and cjpeg (libjpeg-turbo-progs).
# Runs on a display of its own; each figure from a fresh start of the program. Not run by CI.
# The environment may choose the set-up: WM=kwin for KWin instead of xfwm4, SCREEN for the
# screen's size (default 1280x1024x24), and QT_SCALE_FACTOR as for any Qt program. With KWin,
# or a window that does not fit the screen, the fields are reached with Tab from 連線 rather
# than by a click at their place in the stored layout.
set -euo pipefail

camview=$(realpath "$1")
delay=${2:-2}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The display and its window manager.
Xvfb -displayfd 3 -screen 0 "${SCREEN:-1280x1024x24}" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
# xfwm4 reads its settings over a session bus of its own; no accessibility bus is started.
if [[ "${WM:-xfwm4}" == kwin ]]; then
  # Without compositing, so that its title bars draw on Xvfb.
  KWIN_COMPOSE=N NO_AT_BRIDGE=1 dbus-run-session -- kwin_x11 --replace >"$work/wm.log" 2>&1 &
else
  NO_AT_BRIDGE=1 dbus-run-session -- xfwm4 --compositor=off --sm-client-disable >"$work/wm.log" 2>&1 &
fi
pids+=($!)
for _ in $(seq 300); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
wmctrl -m | sed -n 1p

# The camera: answers every request after DELAY seconds, with a JPEG ("picture" in the mode
# file) or with a page that is none ("fail"); each request is one line of its log.
python3 -c 'import sys; w, h = 160, 120; sys.stdout.buffer.write(b"P6 %d %d 255\n" % (w, h) + bytes(v for y in range(h) for x in range(w) for v in (x * 255 // w, y * 255 // h, 128)))' \
  | cjpeg -quality 85 >"$work/picture.jpg"
echo picture >"$work/mode"
cat >"$work/camera.py" <<'PY'
import http.server, sys, time
work, delay = sys.argv[1], float(sys.argv[2])
class Camera(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(work + "/requests", "a") as log:
            log.write(self.requestline + "\n")
        time.sleep(delay)
        mode = open(work + "/mode").read().strip()
        body = open(work + "/picture.jpg", "rb").read() if mode == "picture" else b"x" * 100
        self.send_response(200)
        self.send_header("Content-Type", "image/jpeg")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Camera)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
python3 "$work/camera.py" "$work" "$delay" >"$work/port" &
pids+=($!)
for _ in $(seq 50); do [[ -s "$work/port" ]] && break; sleep 0.1; done
port=$(cat "$work/port")

requests() { [[ -f "$work/requests" ]] && wc -l <"$work/requests" || echo 0; }
windows() { xdotool search --onlyvisible --pid "$app" 2>/dev/null | wc -l; }
tap() {
  xdotool keydown "$1"
  sleep 0.1
  xdotool keyup "$1"
}

# Starts the program, types the camera's address and port, and leaves the port field focused.
start() {
  rm -f "$work/requests"
  echo picture >"$work/mode"
  "$camview" >"$work/camview.log" 2>&1 &
  app=$!
  local window
  window=$(xdotool search --sync --onlyvisible --pid "$app" | head -1)
  xdotool windowactivate --sync "$window"
  sleep 0.5
  if [[ "${WM:-xfwm4}" == kwin || -n "${SCREEN:-}" || -n "${QT_SCALE_FACTOR:-}" ]]; then
    # From 連線, which has the focus at the start, past 斷線 to the address field.
    xdotool key Tab Tab
  else
    # A click into the address field, as the user starts.
    xdotool mousemove --window "$window" 868 138 click 1
  fi
  sleep 0.3
  xdotool type --delay 30 127.0.0.1
  xdotool key Tab
  xdotool type --delay 30 "$port"
  sleep 0.3
}
stop() {
  xdotool search --onlyvisible --pid "$app" | while read -r w; do wmctrl -ic "$(printf 0x%x "$w")"; done
  sleep 0.5
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
}
wait_answer() { sleep "$(echo "$delay + 1.5" | bc)"; }

# Three taps, each after the picture before came.
start
for _ in 1 2 3; do
  tap Return
  wait_answer
done
echo "three taps of Return: $(requests) requests"
stop

# A slow failure, then Return taps until the box has closed.
start
echo fail >"$work/mode"
tap Return
wait_answer
open=$(windows)
presses=0
while (($(windows) > 1 && presses < 5)); do
  tap Return
  presses=$((presses + 1))
  sleep 0.7
done
echo "slow failure: box open: $((open > 1)); new presses of Return to close it: $presses"
stop

# A slow failure, the box closed with Escape, then Return in the field.
start
echo fail >"$work/mode"
tap Return
wait_answer
tap Escape
sleep 0.7
echo picture >"$work/mode"
tap Return
wait_answer
echo "slow failure, box closed with Escape, then a tap of Return: $(requests) requests"
stop

# Return held through the wait and beyond (the desktop repeats it meanwhile).
start
xdotool keydown Return
sleep "$(echo "$delay + 2" | bc)"
xdotool keyup Return
wait_answer
echo "Return held for $(echo "$delay + 2" | bc) s: $(requests) requests"
stop

# The main window destroyed by another X client: does the program end, and with what?
start
xdotool search --onlyvisible --pid "$app" | head -1 | xargs xdotool windowclose
destroyed=$(date +%s.%N)
status="is still running after 3 s"
for _ in $(seq 30); do
  if ! kill -0 "$app" 2>/dev/null; then
    code=0
    wait "$app" || code=$?
    status="ended $(echo "$(date +%s.%N) - $destroyed" | bc | cut -c1-4) s later with exit code $code"
    break
  fi
  sleep 0.1
done
echo "main window destroyed by another client: the program $status"
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
