#!/usr/bin/env python3
"""A camera with the quirks real snapshot URLs show, one quirk per loopback port.

    quirk_camera.py JPEG BASE_PORT

Port BASE_PORT + i serves quirk i of QUIRKS (whatever the path asked for) to every request;
the lines it prints name each port. Listens on 127.0.0.1 only.
"""
import socket
import sys
import threading
import time

jpeg = open(sys.argv[1], "rb").read()
base = int(sys.argv[2])
frame2 = jpeg  # the later frames of the stream: the same picture


def head(status, headers):
    return ("HTTP/1.1 %s\r\n%s\r\n" % (status, "".join(h + "\r\n" for h in headers))).encode()


def short_length(conn):
    conn.sendall(head("200 OK", ["Content-Type: image/jpeg", "Content-Length: %d" % (len(jpeg) + 48)]) + jpeg)


def chunked_without_end(conn):
    conn.sendall(head("200 OK", ["Content-Type: image/jpeg", "Transfer-Encoding: chunked"]) +
                 b"%x\r\n" % len(jpeg) + jpeg + b"\r\n")


def held_open(conn):
    conn.sendall(head("200 OK", ["Content-Type: image/jpeg", "Connection: keep-alive"]) + jpeg)
    time.sleep(30)
    return "hold"


def mjpeg(conn):
    conn.sendall(head("200 OK", ["Content-Type: multipart/x-mixed-replace;boundary=myboundary",
                                 "Cache-Control: no-cache"]))
    for _ in range(300):  # 10 frames a second for 30 s
        conn.sendall(b"--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: %d\r\n\r\n" % len(frame2) +
                     frame2 + b"\r\n")
        time.sleep(0.1)


def one_part(conn):
    conn.sendall(head("200 OK", ["Content-Type: multipart/x-mixed-replace; boundary=part"]) +
                 b"--part\r\nContent-Type: image/jpeg\r\n\r\n" + jpeg + b"\r\n--part--\r\n")


def html_page(conn):
    body = b"<html><head><title>Device Error</title></head><body><h1>Device Error</h1></body></html>\n"
    conn.sendall(head("200 OK", ["Content-Type: text/html", "Content-Length: %d" % len(body)]) + body)


def xml_busy(conn):
    body = (b'<?xml version="1.0" encoding="UTF-8"?>\n<ResponseStatus><statusCode>3</statusCode>'
            b"<statusString>Device Busy</statusString></ResponseStatus>\n")
    conn.sendall(head("503 Service Unavailable", ["Content-Type: application/xml",
                                                  "Content-Length: %d" % len(body)]) + body)


def empty(conn):
    conn.sendall(head("200 OK", ["Content-Type: image/jpeg", "Content-Length: 0"]))


QUIRKS = [
    ("Content-Length larger than the body, then close", short_length),
    ("chunked without the last chunk, then close", chunked_without_end),
    ("no length, keep-alive, held open", held_open),
    ("an MJPEG stream (multipart/x-mixed-replace)", mjpeg),
    ("a multipart answer of one part, then close", one_part),
    ("200 with an HTML page", html_page),
    ("503 with an XML body", xml_busy),
    ("200 with an empty body", empty),
]


def serve(conn, quirk):
    try:
        conn.settimeout(5)
        request = b""
        while b"\r\n\r\n" not in request:
            data = conn.recv(4096)
            if not data:
                return
            request += data
        quirk(conn)
    except OSError:
        pass
    finally:
        conn.close()


def listen(port, quirk):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, quirk), daemon=True).start()


for i, (name, quirk) in enumerate(QUIRKS):
    threading.Thread(target=listen, args=(base + i, quirk), daemon=True).start()
    print("%d\t%s" % (base + i, name), flush=True)
while True:
    time.sleep(3600)
