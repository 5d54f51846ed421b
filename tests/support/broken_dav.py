#!/usr/bin/env python3
"""A small CardDAV server of the tests' own, which breaks on purpose in the ways servers do.

It holds one address book, /alice/contacts/, in memory: the .vcf files of --book DIR when it
starts (written back there at every change, so that a test can read what the server holds), and
--generated N more cards made up on the fly. It answers PROPFIND, the sync-collection and
addressbook-multiget REPORTs with real sync tokens, GET, and conditional PUT and DELETE, to the
user alice with the password secret (Basic). It prints its port on the first line of standard
output and logs every request as "METHOD path [the body's root element]", with its If-Match
header, any header whose name starts with X- and the hrefs a multiget asks for on lines of their
own, indented.

Each --fault breaks one thing (several may be given; with --once each breaks only the first time):
  multiget-500:NAME      the multiget answers card NAME (* for every card) with a 500 of its own
  multiget-omit:NAME     the multiget leaves card NAME out
  multiget-silent:NAME   the multiget that asks for card NAME is never answered
  delete-edited:NAME     a DELETE of NAME meets the card edited since (its NOTE changed): a 412
  put-edited:NAME        the same for the first conditional PUT of NAME
  etag-crlf-xml:NAME     NAME's ETag in the XML holds CR LF and a header of the server's choosing
  etag-crlf-header       the ETag header of every PUT and GET answer does the same (folded)
  trickle:METHOD         answers METHOD one byte at a time, two bytes a second
  silent:METHOD          takes METHOD's request and never answers
  redirect-loop          every request is redirected to the address it came to
  redirect-to-http:PORT  every request is redirected to the same path on http://127.0.0.1:PORT
  gzip-bomb              the Depth 1 PROPFIND and sync-collection answers are gzip-compressed,
                         padded so that they unpack to far more than they are
  foreign-href           listings also name a card by an absolute href to another host
  no-sync-report         the book does not offer sync-collection: its REPORT is answered 403
  --big-card BYTES       the generated card 0 carries a PHOTO of BYTES bytes
  --tls CERT KEY         serves https
"""
import argparse
import base64
import gzip
import hashlib
import http.server
import os
import ssl
import sys
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET

BOOK = "/alice/contacts/"
DAV = "{DAV:}"
CARD = "{urn:ietf:params:xml:ns:carddav}"
AUTH = "Basic " + base64.b64encode(b"alice:secret").decode()
# A folded header line (obs-fold): a reader that keeps the fold's CR LF sends it on as it came.
INJECTED = "\r\n X-Injected: by the server"

parser = argparse.ArgumentParser()
parser.add_argument("--book")
parser.add_argument("--log")
parser.add_argument("--fault", action="append", default=[])
parser.add_argument("--once", action="store_true")
parser.add_argument("--generated", type=int, default=0)
parser.add_argument("--big-card", type=int, default=0)
parser.add_argument("--tls", nargs=2)
options = parser.parse_args()

lock = threading.RLock()
fired = set()


def fault(name, argument=None):
    """Whether the fault `name` (with `argument`, when it takes one) breaks this request."""
    wanted = name if argument is None else "%s:%s" % (name, argument)
    if wanted not in options.fault and "%s:*" % name not in options.fault:
        return False
    with lock:
        if options.once and wanted in fired:
            return False
        fired.add(wanted)
    return True


def argument_of(name):
    for given in options.fault:
        if given.startswith(name + ":"):
            return given.split(":", 1)[1]
    return None


class Store:
    """The cards by file name, each with the version of the book that last changed it."""

    def __init__(self):
        self.cards = {}
        self.versions = {}
        self.gone = {}
        self.version = 1
        if options.book:
            for name in sorted(os.listdir(options.book)):
                if name.endswith(".vcf"):
                    with open(os.path.join(options.book, name), "rb") as file:
                        self.cards[name] = file.read()
                    self.versions[name] = 1

    def names(self):
        generated = ["gen%06d.vcf" % i for i in range(options.generated)]
        return sorted(self.cards) + generated

    def card(self, name):
        if name in self.cards:
            return self.cards[name]
        if name.startswith("gen") and name.endswith(".vcf"):
            number = int(name[3:-4])
            if number < options.generated:
                return generated_card(number)
        return None

    def etag(self, name):
        card = self.card(name)
        if card is None:
            return None
        if len(card) > 1 << 20:
            digest = "%d-%d" % (len(card), self.versions.get(name, 1))
        else:
            digest = hashlib.sha1(card).hexdigest()
        return '"%s"' % digest

    def put(self, name, card):
        self.version += 1
        self.cards[name] = card
        self.versions[name] = self.version
        self.gone.pop(name, None)
        self.save(name)

    def delete(self, name):
        self.version += 1
        self.cards.pop(name, None)
        self.versions.pop(name, None)
        self.gone[name] = self.version
        self.save(name)

    def save(self, name):
        if not options.book:
            return
        path = os.path.join(options.book, name)
        if name in self.cards:
            with open(path, "wb") as file:
                file.write(self.cards[name])
        elif os.path.exists(path):
            os.remove(path)

    def token(self):
        return "http://tovrin.test/sync/%d" % self.version


def generated_card(number):
    photo = ""
    if number == 0 and options.big_card:
        # Folded at 75 octets, as a phone writes it.
        data = base64.b64encode(os.urandom(options.big_card * 3 // 4)).decode()
        photo = "PHOTO;ENCODING=b;TYPE=JPEG:" + "\r\n ".join(
            data[i:i + 74] for i in range(0, len(data), 74)) + "\r\n"
    return ("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:gen-%d\r\nN:Gen%06d;Ann;;;\r\nFN:Ann Gen%06d\r\n"
            "TEL:+1 555 %06d\r\n%sEND:VCARD\r\n" % (number, number, number, number, photo)).encode()


store = Store()


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def listed_etag(name):
    etag = store.etag(name)
    if fault("etag-crlf-xml", name):
        return escape(etag).replace('"', "&quot;") + "&#13;&#10;X-Injected: by the server"
    return escape(etag)


def response(href, props="", status=None):
    if status:
        return "<d:response><d:href>%s</d:href><d:status>HTTP/1.1 %s</d:status></d:response>" % (
            escape(href), status)
    return ("<d:response><d:href>%s</d:href><d:propstat><d:prop>%s</d:prop>"
            "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>" % (escape(href), props))


def multistatus(responses, token=None):
    body = ['<?xml version="1.0" encoding="utf-8"?>\n<d:multistatus xmlns:d="DAV:" '
            'xmlns:card="urn:ietf:params:xml:ns:carddav">']
    body.extend(responses)
    if token:
        body.append("<d:sync-token>%s</d:sync-token>" % escape(token))
    body.append("</d:multistatus>\n")
    return "".join(body).encode()


def card_responses(names):
    for name in names:
        yield response(BOOK + name, "<d:getetag>%s</d:getetag>" % listed_etag(name))
    if "foreign-href" in options.fault:
        yield response("http://other.example:8080" + BOOK + "elsewhere.vcf",
                       '<d:getetag>"elsewhere"</d:getetag>')


def book_properties():
    reports = "" if "no-sync-report" in options.fault else (
        "<d:supported-report><d:report><d:sync-collection/></d:report></d:supported-report>")
    return ("<d:resourcetype><d:collection/><card:addressbook/></d:resourcetype>"
            "<d:displayname>Contacts</d:displayname>"
            "<d:current-user-principal><d:href>/alice/</d:href></d:current-user-principal>"
            "<d:supported-report-set>%s<d:supported-report><d:report><card:addressbook-multiget/>"
            "</d:report></d:supported-report></d:supported-report-set>" % reports)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=(), compress=False):
        # Made while the store is locked, sent after: a slow answer holds up no other request.
        self.reply = (status, body, headers, compress)

    def send(self, status, body, headers, compress):
        if compress:
            body = gzip.compress(body, 1)
            headers = list(headers) + [("Content-Encoding", "gzip")]
        if fault("trickle", self.command):
            self.trickle(status, body)
            return
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def trickle(self, status, body):
        head = "HTTP/1.1 %d Multi-Status\r\nContent-Length: %d\r\n\r\n" % (
            status, len(body) + 1000000)
        try:
            for byte in (head.encode() + body + b" " * 1000000):
                self.wfile.write(bytes([byte]))
                self.wfile.flush()
                time.sleep(0.5)
        except OSError:
            pass
        self.close_connection = True

    def log(self, root):
        if not options.log:
            return
        tag = root.tag.split("}")[-1] if root is not None else ""
        lines = ["%s %s%s\n" % (self.command, self.path, " " + tag if tag else "")]
        for name, value in self.headers.items():
            if name.lower() == "if-match" or name.lower().startswith("x-"):
                lines.append("  %s: %s\n" % (name, value))
        if tag == "addressbook-multiget":
            lines.extend("  href: %s\n" % e.text.strip() for e in root.iter(DAV + "href"))
        with lock, open(options.log, "a") as log:
            log.writelines(lines)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        root = None
        if body and self.command in ("PROPFIND", "REPORT"):
            try:
                root = ET.fromstring(body)
            except ET.ParseError:
                pass
        self.log(root)
        if fault("silent", self.command) or self.silent_multiget(root):
            time.sleep(3600)
            return
        if fault("redirect-loop"):
            self.send(301, b"", [("Location", self.path)], False)
            return
        port = argument_of("redirect-to-http")
        if port and fault("redirect-to-http", port):
            self.send(301, b"", [("Location", "http://127.0.0.1:%s%s" % (port, self.path))], False)
            return
        if self.headers.get("Authorization") != AUTH:
            self.send(401, b"", [("WWW-Authenticate", 'Basic realm="contacts"')], False)
            return
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        with lock:
            self.dispatch(path, body, root)
        self.send(*self.reply)

    def dispatch(self, path, body, root):
        if self.command == "PROPFIND":
            self.propfind(path)
        elif self.command == "REPORT" and root is not None and root.tag == DAV + "sync-collection":
            self.sync_collection(root)
        elif self.command == "REPORT" and root is not None and root.tag == CARD + "addressbook-multiget":
            self.multiget(root)
        elif path.startswith(BOOK) and len(path) > len(BOOK):
            self.member(path[len(BOOK):], body)
        else:
            self.answer(405)

    def propfind(self, path):
        depth = self.headers.get("Depth", "1")
        if path == BOOK or path + "/" == BOOK:
            responses = [response(BOOK, book_properties())]
            if depth == "1":
                responses.extend(card_responses(store.names()))
            self.answer(207, multistatus(responses), compress=depth == "1" and fault("gzip-bomb"))
        elif path in ("/", "/alice/", "/alice", "/.well-known/carddav"):
            props = ("<d:resourcetype><d:collection/></d:resourcetype>"
                     "<d:current-user-principal><d:href>/alice/</d:href></d:current-user-principal>"
                     "<card:addressbook-home-set><d:href>/alice/</d:href></card:addressbook-home-set>")
            responses = [response(path, props)]
            if depth == "1" and path.startswith("/alice"):
                responses.append(response(BOOK, book_properties()))
            self.answer(207, multistatus(responses))
        else:
            self.answer(404)

    def sync_collection(self, root):
        if "no-sync-report" in options.fault:
            self.answer(403, b'<?xml version="1.0"?><d:error xmlns:d="DAV:">'
                        b'<d:supported-report/></d:error>', [("Content-Type", "application/xml")])
            return
        token = (root.findtext(DAV + "sync-token") or "").strip()
        since = 0
        if token:
            try:
                since = int(token.rsplit("/", 1)[1])
            except (IndexError, ValueError):
                since = -1
            if not token.startswith("http://tovrin.test/sync/") or since > store.version:
                self.answer(403, b'<?xml version="1.0"?><d:error xmlns:d="DAV:">'
                            b'<d:valid-sync-token/></d:error>')
                return
        changed = [n for n in store.names() if store.versions.get(n, 1) > since or since == 0]
        responses = list(card_responses(changed))
        if since:
            responses.extend(response(BOOK + n, status="404 Not Found")
                             for n, v in sorted(store.gone.items()) if v > since)
        body = multistatus(responses, store.token())
        if fault("gzip-bomb"):
            # Whitespace between the elements: it unpacks to a thousand times its size.
            body = body.replace(b"</d:multistatus>", b" " * (64 << 20) + b"</d:multistatus>")
        self.answer(207, body, compress="gzip-bomb" in options.fault)

    def silent_multiget(self, root):
        if root is None or root.tag != CARD + "addressbook-multiget":
            return False
        hrefs = (urllib.parse.unquote(e.text.strip()) for e in root.iter(DAV + "href"))
        return any(fault("multiget-silent", href[len(BOOK):]) for href in hrefs
                   if href.startswith(BOOK))

    def multiget(self, root):
        responses = []
        for element in root.iter(DAV + "href"):
            href = urllib.parse.unquote(element.text.strip())
            name = href[len(BOOK):] if href.startswith(BOOK) else None
            card = store.card(name) if name else None
            if name and fault("multiget-omit", name):
                continue
            if name and fault("multiget-500", name):
                responses.append(response(href, status="500 Internal Server Error"))
            elif card is None:
                responses.append(response(href, status="404 Not Found"))
            else:
                responses.append(response(href, "<d:getetag>%s</d:getetag><card:address-data>%s"
                                          "</card:address-data>" % (listed_etag(name),
                                                                     escape(card.decode()))))
        self.answer(207, multistatus(responses))

    def etag_header(self, name):
        etag = store.etag(name)
        return etag + INJECTED if fault("etag-crlf-header") else etag

    def member(self, name, body):
        card = store.card(name)
        if self.command == "GET":
            if card is None:
                self.answer(404)
            else:
                self.answer(200, card, [("Content-Type", "text/vcard"),
                                        ("ETag", self.etag_header(name))])
            return
        edit = self.command == "DELETE" and fault("delete-edited", name)
        if self.command == "PUT" and "If-Match" in self.headers and "put-edited:" + name in fired:
            pass
        elif self.command == "PUT" and "If-Match" in self.headers and fault("put-edited", name):
            edit = True
        if edit and card is not None:
            text = card.decode()
            edited = text.replace("END:VCARD", "NOTE:edited on the phone\r\nEND:VCARD")
            if "\r\nNOTE:" in text:
                start = text.index("\r\nNOTE:") + 2
                edited = text[:start] + "NOTE:edited on the phone" + text[text.index("\r\n", start):]
            store.put(name, edited.encode())
        match = self.headers.get("If-Match")
        if match is not None and match != store.etag(name):
            self.answer(412)
        elif self.headers.get("If-None-Match") == "*" and card is not None:
            self.answer(412)
        elif self.command == "PUT":
            created = card is None
            store.put(name, body)
            self.answer(201 if created else 204, headers=[("ETag", self.etag_header(name))])
        elif self.command == "DELETE":
            if card is None:
                self.answer(404)
            else:
                store.delete(name)
                self.answer(204)
        else:
            self.answer(405)

    do_GET = do_PUT = do_DELETE = do_PROPFIND = do_REPORT = do_OPTIONS = handle_any


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if options.tls:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.tls[0], options.tls[1])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
