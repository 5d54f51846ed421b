#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

// The WebDAV bodies this client sends (RFC 4918 PROPFIND, RFC 6578 sync-collection, RFC 6352
// addressbook-multiget) and the one answer they all get, a multistatus.
namespace DavXml {

// What discovery asks of each resource: its type and name, and where the user's books live.
QByteArray propfindDiscovery();
// The ETag and type of each member, for listing a collection without sync tokens.
QByteArray propfindEtags();
// The collection's marks of change alone, for asking cheaply whether anything changed: its sync
// token (RFC 6578) and its CTag (getctag, the calendarserver.org extension).
QByteArray propfindChangeMark();
// The changes since `token` (every member when it is empty), each with its ETag.
QByteArray syncCollection(const QString &token);
// The cards of the given hrefs (paths as the server spells them), each with its ETag.
QByteArray multiget(const QStringList &hrefs);

// One `response` of a multistatus: the properties of one resource, from its propstats that
// succeeded, or only a status for a resource that is gone (sync-collection's 404).
struct Resource
{
    QUrl url; // the href resolved against the request's URL
    int status = 0; // the response's own status, 0 when it gave propstats instead
    QByteArray etag; // an entity-tag, or empty
    bool etagRefused = false; // the server gave one that is no entity-tag
    bool collection = false;
    bool addressBook = false;
    bool syncReport = false; // sync-collection is among the supported reports
    bool reportsListed = false; // the supported-report-set came
    QString displayName;
    QUrl principal; // current-user-principal
    QList<QUrl> homes; // addressbook-home-set
    QString syncToken; // the sync-token property, for a collection that offers one
    QString ctag; // getctag
    bool hasAddressData = false;
    QByteArray addressData;
};

struct Multistatus
{
    QList<Resource> resources;
    QString syncToken;
    QString error; // why the answer is no multistatus, empty when it is one
};

Multistatus parse(const QByteArray &xml, const QUrl &requestUrl);
// The same, each response handed to `each` as it is read and none kept: a listing of many cards
// never holds them all.
Multistatus parse(const QByteArray &xml, const QUrl &requestUrl,
    const std::function<void(Resource &&resource)> &each);

// A collection path with the slash that ends it, so that members compare as its children.
QString collectionPath(const QUrl &url);

} // namespace DavXml
