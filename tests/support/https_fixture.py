#!/usr/bin/python3
"""HTTPS server for the tests, driven by tests/support/HttpsFixture.

Listens on 127.0.0.1 at a port the system chooses and prints "PORT <n>" on stdout once
it accepts connections. Every request is written as one JSON line to --log before it is
answered, its body to a file of its own in --bodies. The answer comes from the reply
table in --replies (read again at every request, so the test may change it while the
server runs); without a matching entry a GET or HEAD serves the file of that path under
--root, a PUT is answered 200 with an empty body, and anything else gets 404.

Reply table: a JSON object {"routes": [route, ...]}, each route
  {"method": "GET" | "*", "path": "/p" (or "/p?query" to match the whole target),
   "replies": [reply, ...]}
where each request on the route takes the next reply and the last one repeats:
  {"status": 200, "headers": [[name, value], ...], "body_b64": "...",
   "stall": "none" | "silent" | "partial", "stall_seconds": 30, "part_bytes": n}
"silent" sends nothing at all; "partial" sends the status line, the headers with the
full Content-Length and the first part_bytes bytes of the body, then nothing more.
"""

import argparse
import base64
import http.server
import json
import os
import posixpath
import ssl
import sys
import threading
import urllib.parse


class State:
    def __init__(self, args):
        self.root = os.path.realpath(args.root)
        self.replies_path = args.replies
        self.log_path = args.log
        self.bodies = os.path.abspath(args.bodies)
        self.lock = threading.Lock()
        self.serial = 0
        self.table_text = None
        self.counters = {}
        self.stopping = threading.Event()

    def next_reply(self, method, target):
        with self.lock:
            try:
                with open(self.replies_path, encoding="utf-8") as f:
                    text = f.read()
            except FileNotFoundError:
                text = '{"routes": []}'
            if text != self.table_text:
                # a new table starts every route's sequence from its first reply
                self.table_text = text
                self.counters = {}
            routes = json.loads(text).get("routes", [])
            path = target.split("?", 1)[0]
            for exact in (True, False):
                for index, route in enumerate(routes):
                    if route.get("method", "*") not in ("*", method):
                        continue
                    if (route["path"] == target) if exact else (route["path"] == path):
                        replies = route.get("replies") or [{}]
                        taken = self.counters.get(index, 0)
                        self.counters[index] = taken + 1
                        return replies[min(taken, len(replies) - 1)]
            return None

    def record(self, method, target, headers, body):
        with self.lock:
            self.serial += 1
            body_file = os.path.join(self.bodies, "%06d.bin" % self.serial)
            with open(body_file, "wb") as f:
                f.write(body)
            entry = {
                "serial": self.serial,
                "method": method,
                "target": target,
                "headers": [[k, v] for k, v in headers.items()],
                "body_file": body_file,
                "body_size": len(body),
            }
            with open(self.log_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")
                f.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VelmoraTestServer/1.0"

    def setup(self):
        # the handshake runs here, on the connection's own thread
        self.request.settimeout(120)
        self.request = self.server.tls.wrap_socket(self.request, server_side=True)
        super().setup()

    def log_message(self, format, *args):
        pass

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";", 1)[0].strip(), 16)
                if size == 0:
                    while self.rfile.readline().strip():
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def serve(self):
        state = self.server.state
        method = self.command
        body = self.read_body()
        state.record(method, self.path, self.headers, body)
        reply = state.next_reply(method, self.path)
        if reply is None:
            reply = self.default_reply(method)
        self.answer(method, reply)

    def default_reply(self, method):
        if method in ("GET", "HEAD"):
            data = self.file_for(self.path)
            if data is not None:
                return {"status": 200, "body": data,
                        "headers": [["Content-Type", "application/octet-stream"]]}
        if method == "PUT":
            return {"status": 200}
        return {"status": 404, "body": b"not found\n", "headers": [["Content-Type", "text/plain"]]}

    def file_for(self, target):
        path = urllib.parse.unquote(target.split("?", 1)[0])
        parts = [p for p in posixpath.normpath(path).split("/") if p not in ("", ".")]
        if ".." in parts:
            return None
        full = os.path.realpath(os.path.join(self.server.state.root, *parts))
        if not full.startswith(self.server.state.root + os.sep) or not os.path.isfile(full):
            return None
        with open(full, "rb") as f:
            return f.read()

    def answer(self, method, reply):
        state = self.server.state
        stall = reply.get("stall", "none")
        seconds = float(reply.get("stall_seconds", 30))
        if stall == "silent":
            state.stopping.wait(seconds)
            self.close_connection = True
            return
        body = reply.get("body")
        if body is None:
            body = base64.b64decode(reply.get("body_b64", ""))
        self.send_response(int(reply.get("status", 200)))
        names = set()
        for name, value in reply.get("headers", []):
            names.add(name.lower())
            self.send_header(name, value)
        if "content-length" not in names:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if method == "HEAD":
            return
        if stall == "partial":
            self.wfile.write(body[: int(reply.get("part_bytes", len(body) // 2))])
            self.wfile.flush()
            state.stopping.wait(seconds)
            self.close_connection = True
            return
        self.wfile.write(body)

    do_GET = do_HEAD = do_POST = do_PUT = do_DELETE = do_PATCH = do_OPTIONS = serve


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        error = sys.exc_info()[1]
        sys.stderr.write("connection from %s:%s ended: %r\n" % (client_address[0], client_address[1], error))
        sys.stderr.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--replies", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--bodies", required=True)
    args = parser.parse_args()

    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(args.cert, args.key)
    server = Server(("127.0.0.1", 0), Handler)
    server.tls = tls
    server.state = State(args)
    os.makedirs(args.bodies, exist_ok=True)
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    try:
        server.serve_forever()
    finally:
        server.state.stopping.set()


if __name__ == "__main__":
    main()
