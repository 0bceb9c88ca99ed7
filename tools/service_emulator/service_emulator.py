#!/usr/bin/env python3
"""HTTPS stand-in for the TAVRELO lab service, for tests.

Serves "/status", "/download/ca.crt" and "/lab/api/devices/pair" (Basic
authentication) over TLS on 127.0.0.1. What it answers comes from a scenario
file (JSON) that is read again for every request, so a test can change the
answers between requests without restarting the server. Every request is
appended to a log file as one JSON line before it is answered.

    service_emulator.py --cert server.crt --key server.key \
        [--scenario scenario.json] [--log requests.jsonl] [--port 0]

Prints "PORT <n>" on stdout once it listens. End it with SIGTERM.

Scenario members (all optional; defaults below):
    "status":   {"code": 200, "body": "ok"}
    "ca":       {"code": 200, "file": "/path/ca.crt"} or {"code": 200, "body": "..."}
                (no "file" and no "body": 404)
    "pair":     {"user": "lab", "password": "secret", "code": 200, "body": <text or JSON>}
    "redirect": {"/path": "https://elsewhere/..."}  answered 302 with that Location
    "silent":   true  reads the request, logs it, and never answers
"""

import argparse
import base64
import json
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEFAULT_PAIR_BODY = {
    "ok": True,
    "data": {
        "device_id": 17,
        "broker": {"user": "site-17", "password": "broker-pw", "port": 8883},
    },
}

DEFAULTS = {
    "status": {"code": 200, "body": "ok"},
    "ca": {},
    "pair": {"user": "lab", "password": "secret", "code": 200, "body": DEFAULT_PAIR_BODY},
    "redirect": {},
    "silent": False,
}

# Bodies we accept: far above any pairing request, small enough to stay sane.
MAX_REQUEST_BODY = 1 << 20


class Emulator(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, tls, scenario_path, log_path):
        super().__init__(address, Handler)
        self.tls = tls
        self.scenario_path = scenario_path
        self.log_path = log_path
        self.log_lock = threading.Lock()

    def finish_request(self, request, client_address):
        # The TLS handshake runs here, on the connection's own thread, so a
        # client that stalls in it cannot hold up the accept loop.
        request.settimeout(30)
        try:
            tls_socket = self.tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            self.RequestHandlerClass(tls_socket, client_address, self)
        finally:
            try:
                tls_socket.close()
            except OSError:
                pass

    def scenario(self):
        merged = json.loads(json.dumps(DEFAULTS))
        if self.scenario_path:
            try:
                with open(self.scenario_path, encoding="utf-8") as f:
                    loaded = json.load(f)
            except FileNotFoundError:
                loaded = {}
            # One level deep, so {"pair": {"code": 403}} keeps the credentials.
            for name, value in loaded.items():
                if isinstance(value, dict) and isinstance(merged.get(name), dict):
                    merged[name].update(value)
                else:
                    merged[name] = value
        return merged

    def record(self, entry):
        if not self.log_path:
            return
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")
            f.flush()


class Handler(BaseHTTPRequestHandler):
    server_version = "TavreloServiceEmulator/1"

    def log_message(self, fmt, *args):  # keep the test output quiet
        pass

    def do_GET(self):
        self.serve("GET")

    def do_POST(self):
        self.serve("POST")

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length < 0 or length > MAX_REQUEST_BODY:
            raise ValueError("request body too large")
        return self.rfile.read(length)

    def serve(self, method):
        body = self.read_body()
        scenario = self.server.scenario()
        self.server.record({
            "method": method,
            "path": self.path,
            "headers": {k: v for k, v in self.headers.items()},
            "body": body.decode("utf-8", errors="replace"),
        })
        if scenario.get("silent"):
            self.stay_silent()
            return
        redirect = scenario.get("redirect", {}).get(self.path)
        if redirect:
            self.answer(302, b"moved\n", extra={"Location": redirect})
        elif self.path == "/status" and method == "GET":
            self.answer_from(scenario["status"])
        elif self.path == "/download/ca.crt" and method == "GET":
            self.answer_ca(scenario["ca"])
        elif self.path == "/lab/api/devices/pair":
            self.answer_pair(method, scenario["pair"])
        else:
            self.answer(404, b"not found\n")

    def stay_silent(self):
        # Hold the connection open without a byte of answer until the client
        # gives up (or a long while has passed).
        self.close_connection = True
        deadline = time.monotonic() + 120
        self.connection.settimeout(1)
        while time.monotonic() < deadline:
            try:
                if not self.connection.recv(1):
                    return
            except socket.timeout:
                continue
            except (ssl.SSLError, OSError):
                return

    def answer_ca(self, ca):
        if "file" in ca:
            with open(ca["file"], "rb") as f:
                self.answer(ca.get("code", 200), f.read())
        elif "body" in ca:
            self.answer(ca.get("code", 200), ca["body"].encode("utf-8"))
        else:
            self.answer(404, b"no ca.crt here\n")

    def answer_pair(self, method, pair):
        if method != "POST":
            self.answer(405, b"POST only\n", extra={"Allow": "POST"})
            return
        if not self.authorised(pair.get("user", ""), pair.get("password", "")):
            self.answer(401, b'{"error": "unauthorized"}',
                        extra={"WWW-Authenticate": 'Basic realm="tavrelo", charset="UTF-8"'})
            return
        self.answer_from(pair, content_type="application/json")

    def authorised(self, user, password):
        header = self.headers.get("Authorization", "")
        if not header.startswith("Basic "):
            return False
        try:
            given = base64.b64decode(header[len("Basic "):], validate=True)
        except ValueError:
            return False
        return given == (user + ":" + password).encode("utf-8")

    def answer_from(self, spec, content_type="text/plain"):
        body = spec.get("body", "")
        if not isinstance(body, str):
            body = json.dumps(body)
        self.answer(spec.get("code", 200), body.encode("utf-8"), content_type=content_type)

    def answer(self, code, payload, content_type="text/plain", extra=None):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(payload)))
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(payload)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--scenario")
    parser.add_argument("--log")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()

    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(args.cert, args.key)
    server = Emulator((args.host, args.port), tls, args.scenario, args.log)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
