#!/usr/bin/env bash
# Camera quirks side by side: curl, headless Chromium and camview against the cameras
# tests/manual/quirk_camera.py serves on loopback, one quirk per port.
#
#   tests/manual/camera-quirks.sh [BUILD_DIR]
#
# BUILD_DIR (default: build) holds tests/camera_quirks_clock. Needs python3, cjpeg, djpeg, curl
# and chromium (run as root: --no-sandbox). Prints one line per quirk and program: the time
# and what the user gets (for curl: its exit status, the file's size and whether djpeg decodes
# it without a warning; for Chromium: whether a screenshot forced 1.5 s after the page's start
# shows the picture, else the page's words; for camview: the time from the click to the end of Connect and the picture or message).
set -uo pipefail
cd "$(dirname "$0")/../.."
build="$(readlink -f "${1:-build}")"
work="$(mktemp -d)"
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
base=18301

# A 320x240 test card of about 30 KB: a red field over noise, which the screenshot check finds.
python3 - "$work/card.ppm" <<'PY'
import random, sys
random.seed(7)
w, h = 320, 240
rows = bytearray()
for y in range(h):
    for x in range(w):
        rows += bytes((200, 30, 30)) if y < 120 else bytes(random.randrange(256) for _ in range(3))
open(sys.argv[1], "wb").write(b"P6 %d %d 255\n" % (w, h) + rows)
PY
cjpeg -quality 90 -outfile "$work/card.jpg" "$work/card.ppm"
echo "test card: $(stat -c %s "$work/card.jpg") bytes, 320x240"

python3 tests/manual/quirk_camera.py "$work/card.jpg" "$base" >"$work/ports" &
sleep 1
mapfile -t quirks <"$work/ports"

# Whether a PNG screenshot shows the card's red field (more than 1000 pixels of it).
shows_card() {
    python3 - "$1" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
pos, idat, width, height, kind = 8, b"", 0, 0, 0
while pos < len(data):
    length, tag = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if tag == b"IHDR":
        width, height, _, kind = struct.unpack(">IIBB", body[:10])
    elif tag == b"IDAT":
        idat += body
    pos += 12 + length
channels = {2: 3, 6: 4}[kind]
raw = zlib.decompress(idat)
stride = width * channels
prev = bytearray(stride)
red = 0
at = 0
for _ in range(height):
    f = raw[at]
    line = bytearray(raw[at + 1:at + 1 + stride])
    at += 1 + stride
    for i in range(stride):
        a = line[i - channels] if i >= channels else 0
        b = prev[i]
        c = prev[i - channels] if i >= channels else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + b) & 255
        elif f == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    for i in range(0, stride, channels):
        if line[i] > 170 and line[i + 1] < 70 and line[i + 2] < 70:
            red += 1
    prev = line
print("shows the picture" if red > 1000 else "no picture")
PY
}

now() { date +%s%N; }
ms() { echo $((($(now) - $1) / 1000000)); }

ports=""
for line in "${quirks[@]}"; do
    port="${line%%$'\t'*}"
    name="${line#*$'\t'}"
    url="http://127.0.0.1:$port/cgi-bin/viewer/video.jpg"
    ports="${ports:+$ports,}$port"
    echo "== $name (port $port)"

    start=$(now)
    curl -s -o "$work/curl.out" -w '' --max-time 20 "$url"
    status=$?
    took=$(ms "$start")
    size=$(stat -c %s "$work/curl.out" 2>/dev/null || echo 0)
    if djpeg -outfile /dev/null "$work/curl.out" 2>"$work/djpeg.err" && [ ! -s "$work/djpeg.err" ]; then
        verdict="decodes"
    elif [ "$size" -gt 0 ] && ! grep -q $'\xff\xd8' <(head -c 2 "$work/curl.out"); then
        verdict="no JPEG, it begins: $(head -c 300 "$work/curl.out" | tr -d '\000' | tr -c '[:print:]' ' ' |
            sed 's/<[^>]*>/ /g' | tr -s ' ' | cut -c1-60)"
    else
        verdict="does not decode ($(head -1 "$work/djpeg.err"))"
    fi
    echo "  curl:     ${took} ms, exit $status, $size bytes, $verdict"

    profile="$(mktemp -d)"
    start=$(now)
    timeout 60 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync --user-data-dir="$profile" \
        --window-size=400,300 --timeout=1500 --screenshot="$work/shot.png" "$url" >/dev/null 2>&1
    took=$(ms "$start")
    shot="$(shows_card "$work/shot.png" 2>/dev/null || echo "no screenshot")"
    dom=""
    [ "$shot" = "shows the picture" ] || dom="$(timeout 60 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync --user-data-dir="$profile" \
        --timeout=5000 --dump-dom "$url" 2>/dev/null | sed 's/<[^>]*>/ /g' | tr -s ' \r\n\t' ' ' | cut -c1-80)"
    rm -rf "$profile" "$work/shot.png"
    [ -z "$dom" ] || shot="$shot; the page shows: \"$dom\""
    echo "  chromium: ${took} ms to the screenshot (forced 1.5 s after the page's start), $shot"
done

echo "== camview (the window on Qt's offscreen platform, the client's own limits)"
CAMVIEW_QUIRK_PORTS="$ports" QT_QPA_PLATFORM=offscreen "$build/tests/camera_quirks_clock" 2>/dev/null |
    grep -P '^\d+\t' | while IFS=$'\t' read -r port took outcome; do
    echo "  port $port: $took, $outcome"
done
