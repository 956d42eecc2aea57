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
"""

import argparse
import http.server
import json
import os
import threading
import time


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--cut-first-image-after", type=int, default=None)
    parser.add_argument("--image-rate", type=int, default=None)
    return parser.parse_args()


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
        start = self.range_start()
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

    def range_start(self):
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
    server.lock = threading.Lock()
    temporary = args.port_file + ".new"
    with open(temporary, "w", encoding="utf-8") as port_file:
        port_file.write(str(server.server_address[1]))
    os.rename(temporary, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
