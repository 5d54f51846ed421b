#!/usr/bin/env python3
"""A small HTTP proxy between tovrin-cards and a test's Radicale, which misbehaves on purpose.

Prints its port on the first line of standard output, then forwards every request to UPSTREAM.
  --log FILE              appends "METHOD path" for every request
  --log-times             begins each line of the log with the seconds since the proxy started
  --edit-before-put A B   before the first conditional PUT, changes the card on the server itself
                          (the text A replaced by B), so that the PUT meets a newer card: a 412
  --edit-before-delete A B the same before the first DELETE
  --drop-put-answer       forwards the first PUT, then closes the connection unanswered
  --strip-etag            drops the ETag header from the answers to PUT
  --stop-after N          answers N requests, then stops listening: a server that went away
  --require-user U:P      answers 401 to every request without Basic credentials U:P: a login
                          for a server that has none of its own (Xandikos)
  --port N                listens on port N instead of a free one
  --pieces N              writes each answer's body in pieces of N bytes, one send each, as a
                          server that writes as it goes does (with Nagle's algorithm on, as is
                          the default, each piece after the first waits for the client's ACK)
"""
import argparse
import base64
import http.client
import http.server
import os
import sys
import threading
import time
import urllib.parse

parser = argparse.ArgumentParser()
parser.add_argument("upstream")
parser.add_argument("--log")
parser.add_argument("--log-times", action="store_true")
parser.add_argument("--edit-before-put", nargs=2)
parser.add_argument("--edit-before-delete", nargs=2)
parser.add_argument("--drop-put-answer", action="store_true")
parser.add_argument("--strip-etag", action="store_true")
parser.add_argument("--stop-after", type=int, default=0)
parser.add_argument("--require-user")
parser.add_argument("--port", type=int, default=0)
parser.add_argument("--pieces", type=int, default=0)
options = parser.parse_args()
upstream = urllib.parse.urlsplit(options.upstream)
started = time.monotonic()
login = "Basic " + base64.b64encode((options.require_user or "").encode()).decode()
state = {"answered": 0, "edited": False, "dropped": False}
lock = threading.Lock()


def forward(method, path, headers, body):
    connection = http.client.HTTPConnection(upstream.hostname, upstream.port, timeout=30)
    connection.request(method, path, body=body, headers=headers)
    response = connection.getresponse()
    data = response.read()
    connection.close()
    return response, data


class Proxy(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else None
        headers = {k: v for k, v in self.headers.items() if k.lower() not in ("host", "connection")}
        if options.log:
            with lock, open(options.log, "a") as log:
                when = "%.3f " % (time.monotonic() - started) if options.log_times else ""
                log.write("%s%s %s\n" % (when, self.command, self.path))
        if options.require_user and self.headers.get("Authorization") != login:
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="contacts"')
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        edit = None
        if self.command == "PUT" and "If-Match" in self.headers:
            edit = options.edit_before_put
        elif self.command == "DELETE":
            edit = options.edit_before_delete
        if edit:
            with lock:
                first = not state["edited"]
                state["edited"] = True
            if first:
                auth = {"Authorization": self.headers.get("Authorization", "")}
                _, card = forward("GET", self.path, auth, None)
                old, new = (s.encode() for s in edit)
                auth["Content-Type"] = "text/vcard"
                forward("PUT", self.path, auth, card.replace(old, new))
        response, data = forward(self.command, self.path, headers, body)
        if self.command == "PUT" and options.drop_put_answer:
            with lock:
                drop = not state["dropped"]
                state["dropped"] = True
            if drop:
                self.close_connection = True
                self.connection.shutdown(2)
                return
        self.send_response(response.status, response.reason)
        for name, value in response.getheaders():
            lower = name.lower()
            if lower in ("connection", "transfer-encoding", "content-length", "server", "date"):
                continue
            if lower == "etag" and self.command == "PUT" and options.strip_etag:
                continue
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.flush()
        step = options.pieces or len(data) or 1
        for at in range(0, len(data), step):
            self.wfile.write(data[at:at + step])
        with lock:
            state["answered"] += 1
            stop = options.stop_after and state["answered"] >= options.stop_after
        if stop:
            self.wfile.flush()
            os._exit(0)

    do_GET = do_PUT = do_DELETE = do_PROPFIND = do_REPORT = do_MKCOL = do_OPTIONS = handle_any


server = http.server.ThreadingHTTPServer(("127.0.0.1", options.port), Proxy)
print(server.server_address[1], flush=True)
server.serve_forever()
