#!/usr/bin/env bash
# The name readers side by side with the system's on the same bytes: glibc (res_ninit,
# getaddrinfo, getent), curl and camview, each case in a mount and network namespace of its own
# (needs root), with the case's resolv.conf, nsswitch.conf or hosts file bind-mounted over the
# system's. Prints one table row per case.
#   tests/manual/readers_side_by_side.sh AFTER_TREE [BEFORE_TREE]
# Each tree is a camview checkout with its libraries built in TREE/build (ninja camview_http);
# with BEFORE_TREE, its readers get a column too.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
after=$(cd "$1" && pwd)
before=${2:+$(cd "$2" && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build_readers() {  # TREE OUTPUT
  g++ -std=c++20 -O1 -I"$1" "$here/name_readers.cpp" "$1/build/libcamview_http.a" "$1/build/libcamview_net.a" \
    "$1/build/libcamview_platform.a" $(pkg-config --libs libcares libidn2 libcurl) -o "$2"
}
build_readers "$after" "$work/after"
[[ -n $before ]] && build_readers "$before" "$work/before"
gcc -O1 "$here/glibc_resolv_conf.c" -o "$work/glibc_resolv_conf"
gcc -O1 "$here/glibc_getaddrinfo.c" -o "$work/glibc_getaddrinfo"

# in_namespace FILE_OVER_ETC... -- COMMAND: runs COMMAND with each /etc/NAME replaced by the file.
in_namespace() {
  local mounts=""
  while [[ $1 != -- ]]; do mounts+="mount --bind $work/$1 /etc/$1 && "; shift; done
  shift
  { unshare -mn sh -c "ip link set lo up && $mounts $(printf '%q ' "$@")" 2>&1 || true; } | tr '\n' ' ' | sed 's/ *$//'
}

row() {  # CASE SYSTEM BEFORE AFTER
  printf '| %s | %s | %s | %s |\n' "$1" "$2" "${3:--}" "$4"
}

camview() {  # ARGS...: the before and after readers' answers, as "BEFORE<TAB>AFTER"
  local b=""
  [[ -n $before ]] && b=$({ unshare -n "$work/before" "$@" 2>&1 || true; } | tr '\n' ' ')
  printf '%s\t%s\n' "$b" "$({ unshare -n "$work/after" "$@" 2>&1 || true; } | tr '\n' ' ')"
}

echo "| case | glibc 2.36 / getent / curl | camview before | camview after |"
echo "|---|---|---|---|"

# 1. The address, checked as it maps to ASCII. curl's column: what curl 7.88 does with the URL.
for address in 'cam／x.example' 'admin＠127.0.0.1' 'a℅b' $'cam\u00a0x' '３' '１２７．０．０．１' 'cam：8080'; do
  system=$(unshare -n curl -sv --max-time 2 "http://$address/" 2>&1 | grep -E 'resolve host|Trying|URL' | head -1 || true)
  IFS=$'\t' read -r b a < <(camview address "$address")
  row "address \`$address\`" "$system" "$b" "$a"
done

# 2. resolv.conf.
resolv_case() {  # CONTENT NAME
  printf '%b' "$1" >"$work/resolv.conf"
  local system b a
  system=$(in_namespace resolv.conf -- "$work/glibc_resolv_conf")
  b=$([[ -n $before ]] && in_namespace resolv.conf -- "$work/before" resolv /etc/resolv.conf "$2" || true)
  a=$(in_namespace resolv.conf -- "$work/after" resolv /etc/resolv.conf "$2")
  row "resolv.conf \`$(printf '%q' "$1")\`, $2" "$system" "$b" "$a"
}
resolv_case 'search .lan\n' cam
resolv_case 'search lan\nsearch\n' cam
resolv_case 'search lan\ndomain \n' cam
resolv_case 'nameserver 192.0.2.1:5353\n' cam
resolv_case 'nameserver [::1]:53\n' cam
resolv_case 'nameserver [192.0.2.1]\n' cam
resolv_case ' nameserver 192.0.2.7\n' cam
resolv_case 'nameserver\v192.0.2.8\n' cam
resolv_case 'nameserver 10.1\n' cam
resolv_case 'options ndots:-1\n' cam
resolv_case 'options attempts:0\n' cam
resolv_case 'options rotatex\n' cam
resolv_case 'search a . b\n' cam

# 3. nsswitch.conf: "hcam" is only in the hosts file and no name server answers (DNS is
# unavailable), so getent finds it exactly when the hosts file is asked.
printf '127.0.0.5 hcam\n' >"$work/hosts"
printf 'nameserver 127.0.0.1\n' >"$work/resolv.conf"
nss_case() {  # CONTENT
  printf '%b' "$1" >"$work/nsswitch.conf"
  local system b a
  system=$(in_namespace nsswitch.conf hosts resolv.conf -- getent hosts hcam)
  b=$([[ -n $before ]] && "$work/before" nsswitch "$work/nsswitch.conf" || true)
  a=$("$work/after" nsswitch "$work/nsswitch.conf")
  row "nsswitch.conf \`$(printf '%q' "$1")\`" "getent hosts hcam: ${system:-(none)}" "$b" "$a"
}
nss_case 'hosts: dns\nhosts: files'
nss_case 'hosts dns\n'
nss_case 'hosts: [NOTFOUND=return] files\n'
nss_case 'hosts: dns [NOTFOUND=return] [UNAVAIL=return] files\n'
nss_case 'hosts: dns [BOGUS=return] files\n'
nss_case 'hosts: dns # files\n'

# 4. The hosts file, through "hosts: files".
printf 'hosts: files\n' >"$work/nsswitch.conf"
hosts_case() {  # CONTENT NAME
  printf '%b' "$1" >"$work/hosts"
  local system b a
  system=$(in_namespace nsswitch.conf hosts -- "$work/glibc_getaddrinfo" "$2")
  b=$([[ -n $before ]] && in_namespace nsswitch.conf hosts -- "$work/before" hosts "$2" || true)
  a=$(in_namespace nsswitch.conf hosts -- "$work/after" hosts "$2")
  row "hosts \`$(printf '%q' "$1")\`, $2" "$system" "$b" "$a"
}
hosts_case '192.0.2.1 cam\n30 cam30\n' cam30
hosts_case '10.1 cam\n' cam
hosts_case '192.168.001.023 cam\n' cam

# 5. A Digest challenge followed by Basic on one header line; curl's column: the algorithm curl
# names in its answer to a server that sends the challenge.
challenge='Digest realm="c", nonce="n", Basic realm="x", algorithm=SHA-512-256'
system=$(unshare -n sh -c "ip link set lo up; python3 - <<'PY' &
import socket
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(('127.0.0.1', 8089)); s.listen(1); s.settimeout(20)
for reply in (b'HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: $challenge\r\nContent-Length: 0\r\n\r\n', b'HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n'):
    c, _ = s.accept(); data = c.recv(65536); c.sendall(reply)
    if reply.startswith(b'HTTP/1.1 200'):
        import re; m = re.search(rb'algorithm=([^,\r]*)', data); print('curl answers with algorithm', m.group(1).decode() if m else 'none')
    c.close()
PY
curl -s -o /dev/null --retry 10 --retry-connrefused --retry-delay 1 --max-time 5 --digest -u admin:secret http://127.0.0.1:8089/; wait" 2>&1 | tr '\n' ' ')
IFS=$'\t' read -r b a < <(camview challenge "$challenge")
row "challenge \`$challenge\`" "$system" "$b" "$a"

# 6. mDNS: an avahi-daemon stand-in answering a link-local address on interface 0.
socket=$work/avahi.socket
python3 - "$socket" <<'PY' &
import socket, sys
s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(4); s.settimeout(20)
for _ in range(2):
    c, _ = s.accept(); c.recv(1024); c.sendall(b'+ 0 1 cam.local fe80::1\n'); c.close()
PY
for _ in $(seq 50); do [[ -S $socket ]] && break; sleep 0.1; done
IFS=$'\t' read -r b a < <(camview mdns "$socket" cam.local)
wait
row 'mDNS answer `+ 0 1 cam.local fe80::1`' "(nss-mdns is not installed here)" "$b" "$a"
