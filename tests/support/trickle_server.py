#!/usr/bin/python3
"""Plain HTTP server for the tests' slow and oversized replies (tests/support/TrickleServer).

Listens on 127.0.0.1 at a port the system chooses and prints "PORT <n>" once it accepts.
  GET /trickle/<bytes>/<interval_ms>  200 with the full Content-Length, then one byte of
                                      the body every interval_ms
  GET /flood/<bytes>                  200 without a length: the body as fast as it goes,
                                      ended by closing the connection
Anything else gets 404.
"""

import http.server
import socketserver
import sys
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        parts = self.path.strip("/").split("/")
        try:
            if parts[0] == "trickle" and len(parts) == 3:
                size, interval = int(parts[1]), int(parts[2]) / 1000.0
                self.send_response(200)
                self.send_header("Content-Length", str(size))
                self.end_headers()
                for _ in range(size):
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(interval)
                return
            if parts[0] == "flood" and len(parts) == 2:
                size = int(parts[1])
                self.send_response(200)
                self.end_headers()
                chunk = b"y" * 65536
                while size > 0:
                    self.wfile.write(chunk[: min(size, len(chunk))])
                    size -= len(chunk)
                return
        except (BrokenPipeError, ConnectionResetError):
            return
        self.send_error(404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
