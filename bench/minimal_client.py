#!/usr/bin/env python3
"""The least a client must do to have every card of an address book: list the book with one
sync-collection REPORT, then fetch the cards listed by addressbook-multiget, BATCH hrefs a request
and AT_ONCE requests on their way at once (each on a connection of its own), as tovrin-cards does.
The answers are read whole and not parsed further than the listing's hrefs.

    minimal_client.py BOOK-URL USER PASSWORD [BATCH (500)] [AT_ONCE (2)]

Prints how many cards it fetched.
"""
import base64
import http.client
import re
import sys
import threading
import urllib.parse

url = urllib.parse.urlsplit(sys.argv[1])
auth = "Basic " + base64.b64encode(("%s:%s" % (sys.argv[2], sys.argv[3])).encode()).decode()
batch = int(sys.argv[4]) if len(sys.argv) > 4 else 500
at_once = int(sys.argv[5]) if len(sys.argv) > 5 else 2
headers = {"Authorization": auth, "Depth": "0", "Content-Type": "application/xml; charset=utf-8"}


def report(connection, body):
    connection.request("REPORT", url.path, body=body.encode(), headers=headers)
    answer = connection.getresponse()
    data = answer.read()
    if answer.status != 207:
        sys.exit("REPORT: %d" % answer.status)
    return data


listing = report(http.client.HTTPConnection(url.hostname, url.port),
                 '<?xml version="1.0"?><sync-collection xmlns="DAV:"><sync-token/>'
                 '<sync-level>1</sync-level><prop><getetag/></prop></sync-collection>')
hrefs = [h for h in re.findall(rb"<(?:\w+:)?href>([^<]*)</", listing) if not h.endswith(b"/")]
batches = [hrefs[i:i + batch] for i in range(0, len(hrefs), batch)]
fetched = [0]
lock = threading.Lock()


def fetch(mine):
    connection = http.client.HTTPConnection(url.hostname, url.port)
    for hrefs_of_one in mine:
        body = ('<?xml version="1.0"?><C:addressbook-multiget xmlns="DAV:" '
                'xmlns:C="urn:ietf:params:xml:ns:carddav"><prop><getetag/><C:address-data/>'
                '</prop>%s</C:addressbook-multiget>'
                % "".join("<href>%s</href>" % h.decode() for h in hrefs_of_one))
        data = report(connection, body)
        with lock:
            fetched[0] += data.count(b"address-data>") // 2


threads = [threading.Thread(target=fetch, args=(batches[k::at_once],)) for k in range(at_once)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print(fetched[0])
