#!/usr/bin/env python3
"""An adoption service on 127.0.0.1 for the Raspberry Pi tests.

Answers POST {base}/burns and GET {base}/burns/<id> (base "/api/tovrin") with
what --answers (a JSON file the test may rewrite between requests) says for
"burns" and "status": HTTP status, body text, content type, a delay before the
body, and how many times the body is repeated. Writes the port it listens on to
--port-file, and appends one JSON line per request to --log: method, path,
the Authorization and Content-Type headers, the body, and the name and mode of
every "brenlowe-adoption-*" file in --watch at that moment. With --keep, each
such file is also hard-linked into that folder, so a test can see what the
client left in the file's bytes after it let go of it.
"""

import argparse
import http.server
import json
import os
import stat
import threading
import time

DEFAULTS = {
    "burns": {
        "status": 201,
        "body": json.dumps({"enrollment_id": "ab12CD34-ef56-7890-abcd", "enrollment_token": "device-secret-token"}),
    },
    "status": {"status": 200, "body": json.dumps({"stage": "booted", "detail": "first boot seen"})},
}


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--answers", required=True)
    parser.add_argument("--watch", required=True)
    parser.add_argument("--keep")
    return parser.parse_args()


class AdoptionHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.answer()

    def do_POST(self):
        self.answer()

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self.record(body)
        path = self.path.split("?", 1)[0]
        if self.command == "POST" and path == "/api/tovrin/burns":
            kind = "burns"
        elif self.command == "GET" and path.startswith("/api/tovrin/burns/"):
            kind = "status"
        else:
            self.send(404, b"not found\n", "text/plain", 0)
            return
        answer = dict(DEFAULTS[kind])
        try:
            with open(self.server.answers, encoding="utf-8") as file:
                answer.update(json.load(file).get(kind, {}))
        except FileNotFoundError:
            pass
        payload = answer["body"].encode("utf-8", "surrogateescape") * answer.get("repeat", 1)
        self.send(answer["status"], payload, answer.get("content_type", "application/json"), answer.get("delay", 0))

    def record(self, body):
        watch = self.server.watch
        files = []
        for name in sorted(os.listdir(watch)):
            if name.startswith("brenlowe-adoption-"):
                path = os.path.join(watch, name)
                mode = os.lstat(path).st_mode
                files.append({"name": name, "mode": stat.S_IMODE(mode)})
                if self.server.keep:
                    try:
                        os.link(path, os.path.join(self.server.keep, name))
                    except FileExistsError:
                        pass
        line = {
            "method": self.command,
            "path": self.path,
            "authorization": self.headers.get("Authorization"),
            "content_type": self.headers.get("Content-Type"),
            "body": body.decode("utf-8", "replace"),
            "header_files": files,
        }
        with self.server.lock:
            with open(self.server.log, "a", encoding="utf-8") as log:
                log.write(json.dumps(line) + "\n")

    def send(self, status, payload, content_type, delay):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        try:
            if delay:
                self.wfile.flush()
                time.sleep(delay)
            self.wfile.write(payload)
        except (BrokenPipeError, ConnectionResetError):
            pass


def main():
    args = parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), AdoptionHandler)
    server.daemon_threads = True
    server.lock = threading.Lock()
    server.log = args.log
    server.answers = args.answers
    server.watch = args.watch
    server.keep = args.keep
    temporary = args.port_file + ".tmp"
    with open(temporary, "w", encoding="utf-8") as file:
        file.write(str(server.server_address[1]))
    os.replace(temporary, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
