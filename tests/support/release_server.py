#!/usr/bin/env python3
"""A release server on 127.0.0.1 for download tests.

Serves the files under --root with byte ranges ("Range: bytes=N-"), writes the
port it listens on to --port-file once it accepts connections, and appends one
JSON line per request (path and Range header) to --log. With
--cut-first-image-after N, the first answer for a file that is neither a
manifest nor a signature announces the whole length and then closes the
connection after N bytes, as a dropped connection would. With
--image-rate B, image bytes are sent at about B bytes a second, so that a
download lasts long enough to watch.

A hostile or broken server, for the download's limits:
--misbehave ARTIFACT HOW answers one artifact ("manifest", "signature" or
"image") badly: "endless" sends bytes without a length and without end,
"stall" announces the file, sends 10 bytes and goes silent, "trickle" sends
10 bytes every 2 seconds. --ranges "ignored" answers every request with the
whole file (200), "refused" answers any range with 416. --redirect-manifest-to
URL answers the manifest with a redirect there. Nothing it sends lasts more
than a minute.
"""

import argparse
import http.server
import json
import os
import threading
import time

# However a client behaves, a misbehaving answer ends by then.
LONGEST_ANSWER = 60


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cut-first-image-after", type=int, default=None)
    parser.add_argument("--image-rate", type=int, default=None)
    parser.add_argument("--misbehave", nargs=2, metavar=("ARTIFACT", "HOW"), default=None)
    parser.add_argument("--ranges", choices=["served", "ignored", "refused"], default="served")
    parser.add_argument("--redirect-manifest-to", default=None)
    return parser.parse_args()


def artifact_of(relative):
    if relative.endswith(".manifest.json"):
        return "manifest"
    if relative.endswith(".sig"):
        return "signature"
    return "image"


class ReleaseHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        server = self.server
        with server.lock:
            with open(server.log, "a", encoding="utf-8") as log:
                log.write(json.dumps({"path": self.path, "range": self.headers.get("Range")}) + "\n")
        relative = self.path.split("?", 1)[0].lstrip("/")
        path = os.path.realpath(os.path.join(server.root, relative))
        if not path.startswith(server.root + os.sep) or not os.path.isfile(path):
            self.send_plain(404, b"not found\n")
            return
        with open(path, "rb") as file:
            body = file.read()
        artifact = artifact_of(relative)
        if artifact == "manifest" and server.redirect_manifest_to:
            self.send_response(302)
            self.send_header("Location", server.redirect_manifest_to)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if server.misbehave and server.misbehave[0] == artifact:
            self.misbehave(server.misbehave[1], body)
            return
        start = self.range_start()
        if start is not None and server.ranges == "refused":
            start = len(body)
        if start is not None and start >= len(body):
            self.send_response(416)
            self.send_header("Content-Range", f"bytes */{len(body)}")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        status = 200 if start is None else 206
        start = start or 0
        self.send_response(status)
        if status == 206:
            self.send_header("Content-Range", f"bytes {start}-{len(body) - 1}/{len(body)}")
        self.send_header("Content-Length", str(len(body) - start))
        self.send_header("Accept-Ranges", "bytes")
        self.end_headers()
        payload = body[start:]
        image = not relative.endswith((".manifest.json", ".sig"))
        if image and self.should_cut():
            self.send_body(payload[: server.cut_after], image)
            self.close_connection = True
            self.connection.shutdown(2)
            return
        self.send_body(payload, image)

    def send_body(self, payload, image):
        rate = self.server.image_rate
        if not image or not rate:
            self.wfile.write(payload)
            return
        chunk = max(1, rate // 20)
        for offset in range(0, len(payload), chunk):
            self.wfile.write(payload[offset:offset + chunk])
            self.wfile.flush()
            time.sleep(0.05)

    def misbehave(self, how, body):
        self.close_connection = True
        self.send_response(200)
        if how != "endless":
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        until = time.monotonic() + LONGEST_ANSWER
        try:
            if how == "endless":
                chunk = b"{" * 65536
                while time.monotonic() < until:
                    self.wfile.write(chunk)
            elif how == "stall":
                self.wfile.write(body[:10])
                self.wfile.flush()
                time.sleep(LONGEST_ANSWER)
            elif how == "trickle":
                for offset in range(0, len(body), 10):
                    if time.monotonic() >= until:
                        break
                    self.wfile.write(body[offset:offset + 10])
                    self.wfile.flush()
                    time.sleep(2)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def range_start(self):
        if self.server.ranges == "ignored":
            return None
        header = self.headers.get("Range")
        if not header or not header.startswith("bytes=") or not header.endswith("-"):
            return None
        return int(header[len("bytes="):-1])

    def should_cut(self):
        server = self.server
        if server.cut_after is None:
            return False
        with server.lock:
            if server.cut_done:
                return False
            server.cut_done = True
        return True

    def send_plain(self, status, body):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def main():
    args = parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ReleaseHandler)
    server.daemon_threads = True
    server.root = os.path.realpath(args.root)
    server.log = args.log
    server.cut_after = args.cut_first_image_after
    server.cut_done = False
    server.image_rate = args.image_rate
    server.misbehave = args.misbehave
    server.ranges = args.ranges
    server.redirect_manifest_to = args.redirect_manifest_to
    server.lock = threading.Lock()
    temporary = args.port_file + ".new"
    with open(temporary, "w", encoding="utf-8") as port_file:
        port_file.write(str(server.server_address[1]))
    os.rename(temporary, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
