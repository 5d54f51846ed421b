/*
 * Keeps the state file as the bytes that were read and finds its records by their places in them,
 * so that no record is held decoded. read() takes the header alone; index() then walks the records
 * once with a Cursor, notes where they lie and builds the three lookup tables; load() does both.
 * The lookups and accessors need index() to have succeeded, since they read at the noted places
 * without checking again. A file that cannot be walked to its declared count leaves an empty
 * state.
 */
#include "state_records.h"

#include "state_folder.h"
#include "state_stream.h"
#include "sync_state.h"

#include <QDataStream>
#include <QHash>
#include <QIODevice>
#include <QtEndian>
#include <algorithm>

namespace {

// The stream's items read where they lie in the file's bytes, none of them decoded: a record is
// indexed by its items' places and lengths alone.
class Cursor
{
public:
    Cursor(QByteArrayView bytes, qsizetype at)
        : m_bytes(bytes)
        , m_at(at)
    {
    }
    bool ok() const { return m_ok; }
    qsizetype at() const { return m_at; }

    // The count is held against what is left, not added to the position first, so a huge length
    // cannot overflow it. After one failure the cursor stays failed and in place, so a caller may
    // read on and ask ok() at the end.
    void skip(qsizetype count)
    {
        if (!m_ok || count > m_bytes.size() - m_at)
            m_ok = false;
        else
            m_at += count;
    }
    quint32 word()
    {
        const qsizetype at = m_at;
        skip(4);
        return m_ok ? qFromBigEndian<quint32>(m_bytes.data() + at) : 0;
    }
    quint8 byte()
    {
        const qsizetype at = m_at;
        skip(1);
        return m_ok ? quint8(m_bytes[at]) : 0;
    }
    // A string or byte array passed over: where its bytes start, how many, and whether they
    // are UTF-16 units (every text before the third version, and some since).
    struct Item
    {
        qsizetype at = 0;
        qsizetype size = 0;
        bool inUnits = true;
    };
    Item item(quint32 version)
    {
        const quint32 length = word();
        // The null mark is no length and no bytes follow it, so it is tested before the encoding
        // flag is masked off.
        if (length == StateStream::NullText)
            return { m_at, 0, version < StateStream::FirstInUtf8 };
        Item passed { m_at, qsizetype(length & ~StateStream::InUnits),
            version < StateStream::FirstInUtf8 || (length & StateStream::InUnits) != 0 };
        skip(passed.size);
        return passed;
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_at;
    bool m_ok = true;
};

// Different texts may share these 32 bits, so a hit is only a candidate until the text itself is
// compared.
quint32 hashOf(QStringView text) { return quint32(qHash(text, 0)); }

} // namespace

StateRecords StateRecords::load(FileSystem &files, const QString &path)
{
    StateRecords state = read(files, path);
    state.index();
    return state;
}

StateRecords StateRecords::read(FileSystem &files, const QString &path)
{
    StateRecords state;
    const std::optional<QByteArray> bytes = StateFolder::contents(files, path);
    if (!bytes)
        return state;
    state.m_file = *bytes;
    QDataStream in(state.m_file);
    in.setVersion(StateStream::Version);
    if (!StateStream::readHeader(in, state.m_version, state.syncToken, state.m_count))
        return StateRecords();
    state.m_recordsAt = qsizetype(in.device()->pos());
    return state;
}

namespace {

// Whether a record's name is "<last>-<first>", as Entry::name makes it from its fields.
bool namedByFields(QByteArrayView file, Cursor::Item name, Cursor::Item first, Cursor::Item last)
{
    // The same text has different bytes in the two encodings, so a mixed record is decoded first;
    // within one encoding the bytes are compared as they lie.
    if (name.inUnits != first.inUnits || name.inUnits != last.inUnits) {
        const auto text = [&](Cursor::Item item) {
            return StateStream::textOf(file.sliced(item.at, item.size), item.inUnits);
        };
        return text(name) == text(last) + u'-' + text(first);
    }
    const QByteArrayView dash = name.inUnits ? QByteArrayView("\0-", 2) : QByteArrayView("-");
    const QByteArrayView whole = file.sliced(name.at, name.size);
    const QByteArrayView lastBytes = file.sliced(last.at, last.size);
    const QByteArrayView firstBytes = file.sliced(first.at, first.size);
    // The sizes must add up, as Li-Ann does with 2 + 1 + 3 = 6; the tests of the two ends alone
    // would also accept Li-x-Ann.
    return whole.size() == lastBytes.size() + dash.size() + firstBytes.size()
        && whole.startsWith(lastBytes) && whole.sliced(lastBytes.size()).startsWith(dash)
        && whole.endsWith(firstBytes);
}

} // namespace

bool StateRecords::index()
{
    // A record takes at least four bytes a string: a count the file cannot hold reserves nothing
    // more.
    records.reserve(qMin(m_count, qint64(m_file.size() / (4 * 15))));
    Cursor in(m_file, m_recordsAt);
    for (qint64 i = 0; i < m_count && in.ok(); ++i) {
        Record record;
        record.at = in.at();
        in.item(m_version); // the href
        // The ETag is a byte array, so the version passed and the encoding it yields do not
        // matter: only the size is used.
        record.hasEtag = in.item(0).size > 0;
        in.item(m_version); // the uid
        // Kept relative to the record, so that name() need not pass the href, ETag and uid again.
        record.nameAt = qint32(in.at() - record.at);
        const Cursor::Item name = in.item(m_version);
        const Cursor::Item first = in.item(m_version);
        const Cursor::Item last = in.item(m_version);
        for (int field = 2; field < EntryFieldCount; ++field)
            in.item(m_version);
        if (m_version >= 2 && in.byte() != 0) {
            const qsizetype statusAt = in.at();
            in.skip(4 * 8);
            // The reads below bypass the cursor's own check, so all 32 bytes must be known to be
            // there.
            if (in.ok()) {
                const char *at = m_file.constData() + statusAt;
                record.file
                    = EntryFileStatus { qFromBigEndian<qint64>(at), qFromBigEndian<qint64>(at + 8),
                          qFromBigEndian<qint64>(at + 16), qFromBigEndian<quint64>(at + 24) };
            }
        }
        if (!in.ok())
            break;
        record.size = qint32(in.at() - record.at);
        record.namedByFields = namedByFields(m_file, name, first, last);
        records.append(record);
    }
    // All or nothing: if the last of three declared records is cut short, the two already read are
    // dropped too, and the sync token with them.
    if (!in.ok() || records.size() != m_count) {
        *this = StateRecords();
        return false;
    }
    m_current = m_version == StateStream::StateVersion;
    makeLookups();
    return true;
}

void StateRecords::makeLookups()
{
    m_byHref.reserve(std::size_t(records.size()));
    m_byName.reserve(std::size_t(records.size()));
    m_byKey.reserve(std::size_t(records.size()));
    for (qsizetype i = 0; i < records.size(); ++i) {
        const EntryName entryName = name(i);
        m_byHref.push_back({ hashOf(href(i)), qint32(i) });
        m_byName.push_back({ hashOf(entryName), qint32(i) });
        m_byKey.push_back({ hashOf(entryName.toCaseFolded()), qint32(i) });
    }
    // find() does a binary search, which needs sorted tables; the stable sort leaves entries that
    // compare equal in the order of the records.
    for (std::vector<Hashed> *by : { &m_byHref, &m_byName, &m_byKey })
        std::stable_sort(by->begin(), by->end());
}

QString StateRecords::textAt(qsizetype at) const
{
    Cursor in(m_file, at);
    const quint32 length = qFromBigEndian<quint32>(m_file.constData() + at);
    const Cursor::Item item = in.item(m_version);
    // A null text and an empty one both give an item of size 0; only the length word tells them
    // apart.
    if (length == StateStream::NullText)
        return QString();
    return StateStream::textOf(QByteArrayView(m_file).sliced(item.at, item.size), item.inUnits);
}

QString StateRecords::href(qsizetype index) const { return textAt(records[index].at); }

QByteArray StateRecords::etag(qsizetype index) const
{
    Cursor in(m_file, records[index].at);
    in.item(m_version); // the href
    const quint32 length = qFromBigEndian<quint32>(m_file.constData() + in.at());
    const Cursor::Item etag = in.item(0);
    if (length == StateStream::NullText)
        return QByteArray();
    return QByteArray(m_file.constData() + etag.at, etag.size);
}

EntryName StateRecords::name(qsizetype index) const
{
    return textAt(records[index].at + records[index].nameAt);
}

template <typename Same>
qsizetype StateRecords::find(const std::vector<Hashed> &by, const QString &text, Same same) const
{
    const Hashed wanted { hashOf(text), 0 };
    const auto [from, to] = std::equal_range(by.begin(), by.end(), wanted);
    for (auto at = from; at != to; ++at) {
        if (same(at->index))
            return at->index;
    }
    return -1;
}

qsizetype StateRecords::withHref(const QString &href) const
{
    return find(m_byHref, href, [&](qsizetype i) { return this->href(i) == href; });
}

qsizetype StateRecords::withName(const EntryName &name) const
{
    return find(m_byName, name, [&](qsizetype i) { return this->name(i) == name; });
}

QList<qsizetype> StateRecords::withKey(const QString &key) const
{
    QList<qsizetype> found;
    // The test turns down even a match once it is noted, so that find() goes on through the equal
    // hashes: names that differ only in case share a key.
    find(m_byKey, key, [&](qsizetype i) {
        if (name(i).toCaseFolded() == key)
            found.append(i);
        return false;
    });
    return found;
}

SyncedContact StateRecords::contact(qsizetype index) const
{
    const QByteArray bytes
        = QByteArray::fromRawData(m_file.constData() + records[index].at, records[index].size);
    QDataStream in(bytes);
    in.setVersion(StateStream::Version);
    SyncedContact contact;
    // Read in the version the file's header gave, which may be older than StateVersion.
    StateStream::readRecord(in, m_version, contact);
    return contact;
}

QByteArrayView StateRecords::bytes(qsizetype index) const
{
    // A view into m_file, still in the file's own version: it is good only while this state keeps
    // those bytes.
    return QByteArrayView(m_file).sliced(records[index].at, records[index].size);
}
