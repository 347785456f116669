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
   "stall": "none" | "silent" | "partial" | "trickle" | "flood", "stall_seconds": 30,
   "part_bytes": n, "interval_ms": n, "flood_bytes": n, "reason": "status line's phrase"}
"silent" sends nothing at all; "partial" sends the status line, the headers with the
full Content-Length and the first part_bytes bytes of the body, then nothing more;
"trickle" sends the status line, the headers with the full Content-Length, then one byte
of the body every interval_ms for at most stall_seconds; "flood" sends the status line and
the headers (with no Content-Length unless the reply names one) and then flood_bytes bytes,
the body repeated, as fast as the client takes them, ending by closing the connection.

With "s3": {"access_key": ..., "secret_key": ..., "region": ..., "service": "s3"} in the
table the server also plays an S3 bucket for PUT requests: it checks the request's
Signature Version 4 with botocore's signer under that secret (403 SignatureDoesNotMatch or
InvalidAccessKeyId when it does not hold) and the body against x-amz-content-sha256 (400
XAmzContentSHA256Mismatch), then stores the body under --root as the object named by the
path. The reply table still decides the answer of a request that passed the check.
"""

import argparse
import base64
import datetime
import hashlib
import hmac
import http.server
import json
import os
import posixpath
import shutil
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

    def table(self):
        try:
            with open(self.replies_path, encoding="utf-8") as f:
                text = f.read()
        except FileNotFoundError:
            text = '{"routes": []}'
        if text != self.table_text:
            # a new table starts every route's sequence from its first reply
            self.table_text = text
            self.counters = {}
        return json.loads(text)

    def s3_settings(self):
        with self.lock:
            return self.table().get("s3")

    def next_reply(self, method, target):
        with self.lock:
            routes = self.table().get("routes", [])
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

    def new_body_file(self):
        with self.lock:
            self.serial += 1
            return self.serial, os.path.join(self.bodies, "%06d.bin" % self.serial)

    def record(self, serial, method, target, headers, body_file, body_size):
        with self.lock:
            entry = {
                "serial": serial,
                "method": method,
                "target": target,
                "headers": [[k, v] for k, v in headers.items()],
                "body_file": body_file,
                "body_size": body_size,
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

    def read_body(self, out):
        """Copies the body to the file `out` piece by piece (bodies may be large);
        returns its size and SHA-256 in hex."""
        digest = hashlib.sha256()
        size = 0

        def copy(count):
            nonlocal size
            while count > 0:
                piece = self.rfile.read(min(count, 1 << 20))
                if not piece:
                    raise ConnectionError("the body ended early")
                out.write(piece)
                digest.update(piece)
                size += len(piece)
                count -= len(piece)

        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            while True:
                chunk = int(self.rfile.readline().split(b";", 1)[0].strip(), 16)
                if chunk == 0:
                    while self.rfile.readline().strip():
                        pass
                    break
                copy(chunk)
                self.rfile.readline()
        else:
            copy(int(self.headers.get("Content-Length") or 0))
        return size, digest.hexdigest()

    def serve(self):
        state = self.server.state
        method = self.command
        serial, body_file = state.new_body_file()
        with open(body_file, "wb") as out:
            size, body_sha256 = self.read_body(out)
        state.record(serial, method, self.path, self.headers, body_file, size)
        if method == "PUT":
            s3 = state.s3_settings()
            if s3:
                refusal = self.s3_check(s3, body_sha256)
                if refusal is not None:
                    self.answer(method, refusal)
                    return
                self.store_object(body_file)
        reply = state.next_reply(method, self.path)
        if reply is None:
            reply = self.default_reply(method)
        self.answer(method, reply)

    @staticmethod
    def s3_error(status, code, message):
        body = ('<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>%s</Code><Message>%s</Message></Error>'
                % (code, message)).encode()
        return {"status": status, "body": body, "headers": [["Content-Type", "application/xml"]]}

    def s3_check(self, s3, body_sha256):
        """None when the request is signed as S3 requires, else the error reply."""
        from botocore.auth import S3SigV4Auth
        from botocore.awsrequest import AWSRequest
        from botocore.credentials import Credentials

        authorization = self.headers.get("Authorization", "")
        fields = {}
        if authorization.startswith("AWS4-HMAC-SHA256 "):
            for part in authorization[len("AWS4-HMAC-SHA256 "):].split(","):
                name, _, value = part.strip().partition("=")
                fields[name] = value
        if not all(k in fields for k in ("Credential", "SignedHeaders", "Signature")):
            return self.s3_error(403, "AccessDenied", "No Signature Version 4 authorization.")
        timestamp = self.headers.get("X-Amz-Date", "")
        scope = fields["Credential"].split("/")
        if len(scope) != 5 or scope[0] != s3["access_key"]:
            return self.s3_error(403, "InvalidAccessKeyId", "The access key id is not known.")
        if scope[1] != timestamp[:8] or scope[2] != s3["region"] or scope[3] != s3["service"] \
                or scope[4] != "aws4_request":
            return self.s3_error(403, "SignatureDoesNotMatch", "Wrong credential scope %s." % fields["Credential"])
        try:
            sent = datetime.datetime.strptime(timestamp, "%Y%m%dT%H%M%SZ")
        except ValueError:
            return self.s3_error(403, "AccessDenied", "No valid X-Amz-Date.")
        if abs((datetime.datetime.utcnow() - sent).total_seconds()) > 15 * 60:
            return self.s3_error(403, "RequestTimeTooSkewed", "The request time is too far off.")
        signed = fields["SignedHeaders"].split(";")
        for needed in ("host", "x-amz-content-sha256", "x-amz-date"):
            if needed not in signed:
                return self.s3_error(403, "AccessDenied", "The header %s is not signed." % needed)
        headers = {}
        for name in signed:
            values = self.headers.get_all(name)
            if values is None:
                return self.s3_error(403, "SignatureDoesNotMatch", "Signed header %s is missing." % name)
            headers[name] = ",".join(values)
        request = AWSRequest(method=self.command, url="https://" + headers["host"] + self.path, headers=headers)
        request.context["timestamp"] = timestamp
        signer = S3SigV4Auth(Credentials(s3["access_key"], s3["secret_key"]), s3["service"], s3["region"])
        canonical = signer.canonical_request(request)
        expected = signer.signature(signer.string_to_sign(request, canonical), request)
        if not hmac.compare_digest(expected, fields["Signature"]):
            return self.s3_error(403, "SignatureDoesNotMatch",
                                 "The request signature we calculated does not match the signature you provided.")
        if headers["x-amz-content-sha256"] != body_sha256:
            return self.s3_error(400, "XAmzContentSHA256Mismatch", "The body does not match x-amz-content-sha256.")
        return None

    def store_object(self, body_file):
        key = urllib.parse.unquote(self.path.split("?", 1)[0]).lstrip("/")
        root = self.server.state.root
        target = os.path.realpath(os.path.join(root, key))
        if not key or not target.startswith(root + os.sep):
            return
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if os.path.exists(target):
            os.remove(target)
        try:
            os.link(body_file, target)
        except OSError:
            shutil.copyfile(body_file, target)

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
        self.send_response(int(reply.get("status", 200)), reply.get("reason") or None)
        names = set()
        for name, value in reply.get("headers", []):
            names.add(name.lower())
            self.send_header(name, value)
        if stall == "flood":
            if "content-length" not in names:
                self.send_header("Connection", "close")
        elif "content-length" not in names:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if method == "HEAD":
            return
        if stall in ("trickle", "flood"):
            try:
                if stall == "trickle":
                    self.trickle(body, float(reply.get("interval_ms", 200)) / 1000.0, seconds)
                else:
                    self.flood(body or b"x", int(reply.get("flood_bytes", 0)))
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
                pass  # the client gave up, as it should
            self.close_connection = True
            return
        if stall == "partial":
            self.wfile.write(body[: int(reply.get("part_bytes", len(body) // 2))])
            self.wfile.flush()
            state.stopping.wait(seconds)
            self.close_connection = True
            return
        self.wfile.write(body)

    def trickle(self, body, interval, seconds):
        end = datetime.datetime.now() + datetime.timedelta(seconds=seconds)
        for i in range(len(body)):
            if datetime.datetime.now() >= end or self.server.state.stopping.is_set():
                return
            self.wfile.write(body[i:i + 1])
            self.wfile.flush()
            self.server.state.stopping.wait(interval)

    def flood(self, pattern, total):
        piece = pattern * max(1, (1 << 16) // len(pattern))
        while total > 0 and not self.server.state.stopping.is_set():
            part = piece[:min(total, len(piece))]
            self.wfile.write(part)
            total -= len(part)
        self.wfile.flush()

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
