#include "state_records.h"

#include "state_folder.h"
#include "state_stream.h"
#include "sync_state.h"

#include <QDataStream>
#include <QHash>
#include <QIODevice>
#include <QtEndian>
#include <algorithm>
#include <cstring>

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
    // A string or byte array passed over: its length in bytes, 0 for a null one.
    qsizetype item()
    {
        const quint32 length = word();
        if (length == 0xffffffff)
            return 0;
        skip(length);
        return length;
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_at;
    bool m_ok = true;
};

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

bool StateRecords::index()
{
    // A record takes at least four bytes a string: a count the file cannot hold reserves nothing
    // more.
    records.reserve(qMin(m_count, qint64(m_file.size() / (4 * 15))));
    Cursor in(m_file, m_recordsAt);
    for (qint64 i = 0; i < m_count && in.ok(); ++i) {
        Record record;
        record.at = in.at();
        in.item(); // the href
        record.hasEtag = in.item() > 0;
        in.item(); // the uid
        record.nameAt = qint32(in.at() - record.at);
        const qsizetype nameSize = in.item();
        const qsizetype firstAt = in.at() + 4, firstSize = in.item();
        const qsizetype lastAt = in.at() + 4, lastSize = in.item();
        for (int field = 2; field < EntryFieldCount; ++field)
            in.item();
        if (m_version >= 2 && in.byte() != 0) {
            EntryFileStatus status;
            const qsizetype statusAt = in.at();
            in.skip(4 * 8);
            if (in.ok()) {
                const char *at = m_file.constData() + statusAt;
                status = { qFromBigEndian<qint64>(at), qFromBigEndian<qint64>(at + 8),
                    qFromBigEndian<qint64>(at + 16), qFromBigEndian<quint64>(at + 24) };
                record.file = status;
            }
        }
        if (!in.ok())
            break;
        record.size = qint32(in.at() - record.at);
        // Its name is "<last>-<first>", as Entry::name makes it, in the stream's UTF-16.
        const char *name = m_file.constData() + record.at + record.nameAt + 4;
        record.namedByFields = nameSize == lastSize + 2 + firstSize
            && std::memcmp(name, m_file.constData() + lastAt, lastSize) == 0 && name[lastSize] == 0
            && name[lastSize + 1] == '-'
            && std::memcmp(name + lastSize + 2, m_file.constData() + firstAt, firstSize) == 0;
        records.append(record);
    }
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
    for (std::vector<Hashed> *by : { &m_byHref, &m_byName, &m_byKey })
        std::stable_sort(by->begin(), by->end());
}

QString StateRecords::textAt(qsizetype at) const
{
    const quint32 size = qFromBigEndian<quint32>(m_file.constData() + at);
    if (size == 0xffffffff)
        return QString();
    QString text(qsizetype(size / 2), Qt::Uninitialized);
    qFromBigEndian<char16_t>(m_file.constData() + at + 4, text.size(), text.data());
    return text;
}

QString StateRecords::href(qsizetype index) const { return textAt(records[index].at); }

QByteArray StateRecords::etag(qsizetype index) const
{
    const qsizetype hrefAt = records[index].at;
    const quint32 hrefSize = qFromBigEndian<quint32>(m_file.constData() + hrefAt);
    const qsizetype at = hrefAt + 4 + (hrefSize == 0xffffffff ? 0 : hrefSize);
    const quint32 size = qFromBigEndian<quint32>(m_file.constData() + at);
    if (size == 0xffffffff)
        return QByteArray();
    return QByteArray(m_file.constData() + at + 4, size);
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
    StateStream::readRecord(in, m_version, contact);
    return contact;
}

QByteArrayView StateRecords::bytes(qsizetype index) const
{
    return QByteArrayView(m_file).sliced(records[index].at, records[index].size);
}
