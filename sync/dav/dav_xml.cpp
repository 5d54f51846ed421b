/*
 * Writes the XML bodies of the requests and reads multistatus answers in one forward pass. A
 * single stream reader goes down from `parse` to `readResponse` to `readProp`, and each function
 * must leave it at the end of the element it was given, or its caller's loop loses its place.
 * Broken XML makes these loops stop early without a word; only `parse` looks at the reader's
 * error, once they are done.
 */
#include "dav_xml.h"

#include "dav_transport.h"

#include <QBuffer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace {

// Elements are matched by these namespace URIs and not by prefix, so a server may choose prefixes
// as it likes.
const QString Dav = QStringLiteral("DAV:");
const QString CardDav = QStringLiteral("urn:ietf:params:xml:ns:carddav");
const QString CalendarServer = QStringLiteral("http://calendarserver.org/ns/");

// Builds one request document in memory: the constructor opens the root element, `props` or the
// writer adds its children in order, and `done` closes what is open and gives the bytes.
class Body
{
public:
    explicit Body(const QString &root, const QString &rootNamespace = Dav)
        : m_writer(&m_bytes)
    {
        m_writer.writeStartDocument();
        // Declared before the root element starts, so that both prefixes land on the root and
        // serve the whole document.
        m_writer.writeNamespace(Dav, QStringLiteral("d"));
        m_writer.writeNamespace(CardDav, QStringLiteral("card"));
        m_writer.writeStartElement(rootNamespace, root);
    }
    QXmlStreamWriter &operator*() { return m_writer; }
    QXmlStreamWriter *operator->() { return &m_writer; }
    QByteArray done()
    {
        m_writer.writeEndDocument();
        return m_bytes;
    }
    void props(const QList<std::pair<QString, QString>> &names)
    {
        m_writer.writeStartElement(Dav, QStringLiteral("prop"));
        for (const auto &[space, name] : names)
            m_writer.writeEmptyElement(space, name);
        m_writer.writeEndElement();
    }

private:
    // Must stay declared before the writer, which is constructed with its address.
    QByteArray m_bytes;
    QXmlStreamWriter m_writer;
};

int statusCode(const QString &line)
{
    // "HTTP/1.1 200 OK"
    const QStringList parts = line.trimmed().split(u' ', Qt::SkipEmptyParts);
    // The example splits into three parts and gives 200. A line with one part, or with no number
    // in second place, gives 0, which `readResponse` treats as no success.
    return parts.size() >= 2 ? parts[1].toInt() : 0;
}

// The text of the `href` children of the current element, which it reads to its end.
QList<QUrl> hrefs(QXmlStreamReader &xml, const QUrl &base)
{
    QList<QUrl> found;
    // Ends at the end tag of the element the reader stood on; other children are skipped whole.
    while (xml.readNextStartElement()) {
        if (xml.namespaceUri() == Dav && xml.name() == u"href")
            found.append(base.resolved(QUrl(xml.readElementText().trimmed())));
        else
            xml.skipCurrentElement();
    }
    return found;
}

// The text of the current element, which it reads to its end, as UTF-8: taken piece by piece
// rather than as one more copy of a text that may be a card of many megabytes.
QByteArray textAsUtf8(QXmlStreamReader &xml)
{
    QByteArray text;
    // Nested elements are skipped together with their end tags, so the first end tag seen here is
    // the element's own.
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::Characters)
            text += xml.text().toUtf8();
        else if (token == QXmlStreamReader::StartElement)
            xml.skipCurrentElement();
        else if (token == QXmlStreamReader::EndElement)
            break;
    }
    return text;
}

// Fills in only what this `prop` holds and leaves the rest of `into` alone. It cannot tell whether
// the values count, since the status of a propstat may come after its `prop`; `readResponse`
// decides that.
void readProp(QXmlStreamReader &xml, const QUrl &base, DavXml::Resource &into)
{
    while (xml.readNextStartElement()) {
        const QStringView space = xml.namespaceUri(), name = xml.name();
        if (space == Dav && name == u"getetag") {
            into.etag = xml.readElementText().trimmed().toUtf8();
            // toUtf8 leaves room for three bytes a character: a listing holds one for each card.
            into.etag.squeeze();
            // An unquoted abc123 is dropped and flagged, while an empty element is simply no tag.
            // The flag keeps the two cases apart for the caller.
            if (!into.etag.isEmpty() && !isEntityTag(into.etag)) {
                into.etagRefused = true;
                into.etag.clear();
            }
        } else if (space == Dav && name == u"resourcetype") {
            while (xml.readNextStartElement()) {
                if (xml.namespaceUri() == Dav && xml.name() == u"collection")
                    into.collection = true;
                else if (xml.namespaceUri() == CardDav && xml.name() == u"addressbook")
                    into.addressBook = true;
                // Moves past the end of this child; without it the loop would take the child's end
                // for the end of the resourcetype.
                xml.skipCurrentElement();
            }
        } else if (space == Dav && name == u"displayname") {
            into.displayName = xml.readElementText().trimmed();
        } else if (space == Dav && name == u"current-user-principal") {
            const QList<QUrl> found = hrefs(xml, base);
            // A server that knows no user may answer with an element that has no href, which
            // leaves the principal empty.
            if (!found.isEmpty())
                into.principal = found.front();
        } else if (space == CardDav && name == u"addressbook-home-set") {
            into.homes = hrefs(xml, base);
        } else if (space == Dav && name == u"sync-token") {
            into.syncToken = xml.readElementText().trimmed();
        } else if (space == CalendarServer && name == u"getctag") {
            into.ctag = xml.readElementText().trimmed();
        } else if (space == CardDav && name == u"address-data") {
            into.hasAddressData = true;
            into.addressData = textAsUtf8(xml);
        } else if (space == Dav && name == u"supported-report-set") {
            // Set even when the list turns out empty, so that "not supported" differs from "not
            // said".
            into.reportsListed = true;
            // supported-report/report/<the report>: any depth will do.
            int depth = 1;
            // Depth starts at 1 for the set itself. A supported-report, its report and the
            // sync-collection inside raise it to 4, and their end tags bring it back to 1; the
            // set's own end tag makes it 0. The atEnd test stops the loop on XML that breaks off.
            while (depth > 0 && !xml.atEnd()) {
                const QXmlStreamReader::TokenType token = xml.readNext();
                if (token == QXmlStreamReader::StartElement) {
                    ++depth;
                    if (xml.namespaceUri() == Dav && xml.name() == u"sync-collection")
                        into.syncReport = true;
                } else if (token == QXmlStreamReader::EndElement) {
                    --depth;
                }
            }
        } else {
            xml.skipCurrentElement();
        }
    }
}

DavXml::Resource readResponse(QXmlStreamReader &xml, const QUrl &base)
{
    DavXml::Resource resource;
    while (xml.readNextStartElement()) {
        // These views hold only until the reader moves on, so the inner loop asks the reader
        // again.
        const QStringView space = xml.namespaceUri(), name = xml.name();
        if (space == Dav && name == u"href") {
            resource.url = base.resolved(QUrl(xml.readElementText().trimmed()));
        } else if (space == Dav && name == u"status") {
            resource.status = statusCode(xml.readElementText());
        } else if (space == Dav && name == u"propstat") {
            // Gathered apart from `resource`, because the values may be used only once the status
            // is known.
            DavXml::Resource found;
            int status = 0;
            while (xml.readNextStartElement()) {
                if (xml.namespaceUri() == Dav && xml.name() == u"prop")
                    readProp(xml, base, found);
                else if (xml.namespaceUri() == Dav && xml.name() == u"status")
                    status = statusCode(xml.readElementText());
                else
                    xml.skipCurrentElement();
            }
            // Servers list properties they lack in a propstat of their own, often with 404. A
            // propstat without a readable status stays at 0 and is dropped as well.
            if (status < 200 || status > 299)
                continue;
            // A resource's properties may come in several propstats of the same status.
            if (!found.etag.isEmpty())
                resource.etag = found.etag;
            resource.etagRefused |= found.etagRefused;
            resource.collection |= found.collection;
            resource.addressBook |= found.addressBook;
            resource.syncReport |= found.syncReport;
            resource.reportsListed |= found.reportsListed;
            if (!found.displayName.isEmpty())
                resource.displayName = found.displayName;
            if (!found.principal.isEmpty())
                resource.principal = found.principal;
            if (!found.homes.isEmpty())
                resource.homes = found.homes;
            if (!found.syncToken.isEmpty())
                resource.syncToken = found.syncToken;
            if (!found.ctag.isEmpty())
                resource.ctag = found.ctag;
            // Goes by the flag and not by the text, so an empty card still counts as delivered.
            if (found.hasAddressData) {
                resource.hasAddressData = true;
                resource.addressData = found.addressData;
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    return resource;
}

} // namespace

namespace DavXml {

QByteArray propfindDiscovery()
{
    Body body(QStringLiteral("propfind"));
    body.props({ { Dav, QStringLiteral("resourcetype") }, { Dav, QStringLiteral("displayname") },
        { Dav, QStringLiteral("current-user-principal") },
        { CardDav, QStringLiteral("addressbook-home-set") },
        { Dav, QStringLiteral("supported-report-set") } });
    return body.done();
}

QByteArray propfindEtags()
{
    Body body(QStringLiteral("propfind"));
    body.props({ { Dav, QStringLiteral("resourcetype") }, { Dav, QStringLiteral("getetag") } });
    return body.done();
}

QByteArray propfindChangeMark()
{
    Body body(QStringLiteral("propfind"));
    body.props(
        { { Dav, QStringLiteral("sync-token") }, { CalendarServer, QStringLiteral("getctag") } });
    return body.done();
}

QByteArray syncCollection(const QString &token)
{
    Body body(QStringLiteral("sync-collection"));
    body->writeTextElement(Dav, QStringLiteral("sync-token"), token);
    // Level 1 asks for direct members only.
    body->writeTextElement(Dav, QStringLiteral("sync-level"), QStringLiteral("1"));
    body.props({ { Dav, QStringLiteral("getetag") } });
    return body.done();
}

QByteArray multiget(const QStringList &paths)
{
    // The report's root is a CardDAV element, though its prop and href children belong to DAV. The
    // writer escapes characters such as & in the paths.
    Body body(QStringLiteral("addressbook-multiget"), CardDav);
    body.props({ { Dav, QStringLiteral("getetag") }, { CardDav, QStringLiteral("address-data") } });
    for (const QString &path : paths)
        body->writeTextElement(Dav, QStringLiteral("href"), path);
    return body.done();
}

Multistatus parse(const QByteArray &bytes, const QUrl &requestUrl)
{
    QList<Resource> resources;
    // The list is filled beside `answer`, which does not exist until the call returns. After a
    // reading error it still holds the responses read so far.
    Multistatus answer
        = parse(bytes, requestUrl, [&](Resource &&resource) { resources.append(resource); });
    answer.resources = std::move(resources);
    return answer;
}

Multistatus parse(const QByteArray &bytes, const QUrl &requestUrl,
    const std::function<void(Resource &&resource)> &each)
{
    Multistatus answer;
    // Read from a device, the reader decodes a block at a time, not the whole answer at once.
    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    QXmlStreamReader xml(&device);
    if (!xml.readNextStartElement() || xml.namespaceUri() != Dav || xml.name() != u"multistatus") {
        answer.error = QStringLiteral("the answer is not a WebDAV multistatus");
        return answer;
    }
    while (xml.readNextStartElement()) {
        // Each response is handed on before the rest has been read. If the XML breaks later,
        // earlier ones have gone out already and the last may be half filled, so the caller must
        // check `error` before relying on them.
        if (xml.namespaceUri() == Dav && xml.name() == u"response")
            each(readResponse(xml, requestUrl));
        else if (xml.namespaceUri() == Dav && xml.name() == u"sync-token")
            answer.syncToken = xml.readElementText().trimmed();
        else
            xml.skipCurrentElement();
    }
    // An answer cut short counts as an error here too, even if each tag up to the cut was well
    // formed.
    if (xml.hasError())
        answer.error = QStringLiteral("the server's XML cannot be read: %1 (line %2)")
                           .arg(xml.errorString())
                           .arg(xml.lineNumber());
    return answer;
}

QString collectionPath(const QUrl &url)
{
    // Decoded so that spellings compare equal: /my%20book and /my%20book/ both give "/my book/".
    // An empty path gives "/".
    QString path = url.path(QUrl::FullyDecoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    return path;
}

} // namespace DavXml
