/*
 * Finds the address books reachable from one URL by asking in turn the URL itself, the well-known
 * CardDAV path, the user's principal and then the home collections. Each step runs only if the
 * ones before it left the homes unknown. A refused login or a request without an answer ends the
 * search with a failure, while another unhelpful answer, such as 404, only means that the step
 * told nothing.
 */
#include "discovery.h"

#include "dav_transport.h"
#include "dav_xml.h"

namespace {

struct Found
{
    // Holds no resources but an `error` when the status was neither 207 nor one that sets
    // `failure`.
    DavXml::Multistatus answer;
    QUrl url; // where the answer came from, after redirects
    QString failure;
};

Found propfind(DavTransport &transport, const QUrl &url, const char *depth)
{
    Found found;
    const DavReply reply = sendFollowing(transport,
        { "PROPFIND", url, DavXml::propfindDiscovery(), { { "Depth", depth } } }, &found.url);
    if (reply.status == 401) {
        found.failure = QStringLiteral("the server refused the login (%1)")
                            .arg(describe("PROPFIND", found.url, reply));
        return found;
    }
    if (reply.status == 0) {
        found.failure = describe("PROPFIND", found.url, reply);
        return found;
    }
    if (reply.status != 207) {
        found.answer.error = describe("PROPFIND", found.url, reply);
        return found;
    }
    found.answer = DavXml::parse(reply.body, found.url);
    return found;
}

bool samePath(const QUrl &a, const QUrl &b)
{
    return DavXml::collectionPath(a) == DavXml::collectionPath(b);
}

// The resource of the answer that is `url` itself.
const DavXml::Resource *self(const Found &found)
{
    for (const DavXml::Resource &resource : found.answer.resources) {
        if (samePath(resource.url, found.url))
            return &resource;
    }
    // A lone resource is taken as the one asked for even when the server spells its path
    // differently. The pointer leads into `found`, which has to outlive it.
    return found.answer.resources.size() == 1 ? &found.answer.resources.front() : nullptr;
}

} // namespace

Discovery discoverAddressBooks(DavTransport &transport, const QUrl &start)
{
    Discovery discovery;
    Found first = propfind(transport, start, "0");
    if (!first.failure.isEmpty()) {
        discovery.failure = first.failure;
        return discovery;
    }
    const DavXml::Resource *at = self(first);
    // The URL is a book itself, so no search is needed. Sync-collection counts as available unless
    // the server listed its reports without it: no list gives true, a list lacking it gives false.
    if (at && at->addressBook) {
        discovery.books.append(
            { first.url, at->displayName, at->syncReport || !at->reportsListed });
        return discovery;
    }
    QList<QUrl> homes = at ? at->homes : QList<QUrl>();
    QUrl principal = at ? at->principal : QUrl();
    // Also reached when the first answer was an HTTP error, since `at` is null then.
    if (homes.isEmpty() && principal.isEmpty()) {
        QUrl wellKnown = start;
        wellKnown.setPath(QStringLiteral("/.well-known/carddav"));
        wellKnown.setQuery(QString());
        const Found known = propfind(transport, wellKnown, "0");
        if (!known.failure.isEmpty()) {
            discovery.failure = known.failure;
            return discovery;
        }
        if (const DavXml::Resource *there = self(known)) {
            principal = there->principal;
            homes = there->homes;
        }
    }
    // The principal is asked only for its homes, so this request is spared when they are known.
    if (homes.isEmpty() && !principal.isEmpty()) {
        const Found user = propfind(transport, principal, "0");
        if (!user.failure.isEmpty()) {
            discovery.failure = user.failure;
            return discovery;
        }
        if (const DavXml::Resource *there = self(user))
            homes = there->homes;
    }
    // A server that names no home: the books may still be right below the address given.
    if (homes.isEmpty())
        homes.append(first.url);
    for (const QUrl &home : homes) {
        // Depth 1 returns the home and its direct members, so a home that is itself a book is
        // found as well.
        const Found listing = propfind(transport, home, "1");
        if (!listing.failure.isEmpty()) {
            discovery.failure = listing.failure;
            return discovery;
        }
        for (const DavXml::Resource &resource : listing.answer.resources) {
            if (resource.addressBook)
                discovery.books.append({ resource.url, resource.displayName,
                    resource.syncReport || !resource.reportsListed });
        }
    }
    return discovery;
}
