#include "file_system.h"
#include "state_records.h"
#include "sync_state.h"
#include "working_folder.h"

#include <QDataStream>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

SyncedContact ada()
{
    Entry fields;
    fields[EntryField::FirstName] = QStringLiteral("Ada");
    fields[EntryField::LastName] = QStringLiteral("Lovelace");
    fields[EntryField::City] = QStringLiteral("Zürich");
    fields[EntryField::Notes] = QStringLiteral("first\r\nsecond ☎");
    return { QStringLiteral("/alice/contacts/ada é.vcf"), "\"4c3c\"", QStringLiteral("abc-1"),
        QStringLiteral("Lovelace-Ada"), fields };
}

// A text as `version` writes it: a string of the stream before the third, and its UTF-8 since
// (each text here gives its units back from UTF-8).
void writeText(QDataStream &out, quint32 version, const QString &text)
{
    if (version < 3) {
        out << text;
        return;
    }
    const QByteArray bytes = text.toUtf8();
    out << (text.isNull() ? quint32(0xffffffff) : quint32(bytes.size()));
    out.writeRawData(bytes.constData(), int(bytes.size()));
}

// A state file as the sync command writes it in `version`: its stream at the version Qt 6.4 gives
// by default, which the first never set. The second adds each entry file's status, the third
// holds the texts in UTF-8.
QByteArray asWritten(quint32 version, const QString &token, const QList<SyncedContact> &contacts)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << quint32(0x54565353) << version << token << qint64(contacts.size());
    for (const SyncedContact &contact : contacts) {
        writeText(out, version, contact.href);
        out << contact.etag;
        writeText(out, version, contact.uid);
        writeText(out, version, contact.name);
        for (const QString &field : contact.entry.fields)
            writeText(out, version, field);
        if (version < 2)
            continue;
        out << quint8(contact.file.has_value());
        if (contact.file)
            out << contact.file->size << contact.file->modified << contact.file->changed
                << contact.file->inode;
    }
    return bytes;
}

SyncedContact withFile(SyncedContact contact)
{
    contact.file = EntryFileStatus { 187, 1'700'000'000'123'456'789, 1'700'000'001'000'000'007,
        (quint64(1) << 40) + 5 };
    return contact;
}

QByteArray onlyStateFile()
{
    const QDir folder(SyncState::folder());
    const QStringList names = folder.entryList({ "*.state" }, QDir::Files);
    return names.size() == 1 ? WorkingFolder::read(folder.filePath(names.front()).toUtf8())
                             : QByteArray();
}

// The path of the state file of `url`, learnt by saving an empty state there.
QString stateFileOf(FileSystem &files, const QString &url)
{
    if (!SyncState::makeFolder(files) || !SyncState().save(files, url))
        return QString();
    const QDir folder(SyncState::folder());
    return folder.filePath(folder.entryList({ "*.state" }).front());
}

} // namespace

class SyncStateTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void writtenInTheThirdVersion();
    void textsUtf8WouldNotGiveBack();
    void fileOfTheFirstVersionLoads();
    void fileOfTheSecondVersionLoads();
    void entryFileStatusesLoadAsSaved();
    void recordsCarriedAsReadWriteTheSameFile();
    void fileCutShortIsNoState();

private:
    std::unique_ptr<QTemporaryDir> m_state;
};

void SyncStateTest::init()
{
    // A state folder of each test's own, holding no other test's files.
    m_state = std::make_unique<QTemporaryDir>();
    qputenv("XDG_STATE_HOME", m_state->path().toUtf8());
}

void SyncStateTest::writtenInTheThirdVersion()
{
    WorkingFolder folder;
    FileSystem files;
    QVERIFY(SyncState::makeFolder(files));
    SyncState state;
    state.syncToken = QStringLiteral("http://radicale.org/ns/sync/f21e");
    state.contacts = { ada(), withFile(ada()) };
    QVERIFY(state.save(files, QStringLiteral("http://127.0.0.1:5232/alice/contacts/")));
    QCOMPARE(onlyStateFile(), asWritten(3, state.syncToken, state.contacts));
}

void SyncStateTest::entryFileStatusesLoadAsSaved()
{
    WorkingFolder folder;
    FileSystem files;
    QVERIFY(SyncState::makeFolder(files));
    const QString url = QStringLiteral("http://127.0.0.1:5232/alice/contacts/");
    SyncState state;
    state.contacts = { withFile(ada()), ada() };
    QVERIFY(state.save(files, url));
    const SyncState loaded = SyncState::load(files, url);
    QCOMPARE(loaded.contacts.size(), 2);
    QVERIFY(loaded.contacts[0].file == withFile(ada()).file);
    QVERIFY(!loaded.contacts[1].file);
    QCOMPARE(loaded.contacts[1].entry.fields, ada().entry.fields);
}

// Texts as the entry files give them keep every unit: the escape of a byte that is no UTF-8 (an
// entry in a single-byte code page), escapes that together spell a character, and a surrogate
// of its own (from a card).
void SyncStateTest::textsUtf8WouldNotGiveBack()
{
    WorkingFolder folder;
    FileSystem files;
    QVERIFY(SyncState::makeFolder(files));
    const QString url = QStringLiteral("http://127.0.0.1:5232/alice/contacts/");
    SyncedContact odd = withFile(ada());
    odd.entry[EntryField::City] = QString(QChar(0xDCE9)); // the byte E9 of "Zürich" in Latin-1
    odd.entry[EntryField::AddressLine1] = QString(QChar(0xDCC3)) + QChar(0xDCA9); // "é" in UTF-8
    odd.entry[EntryField::Notes] = QString(QChar(0xD83D)) + u'x';
    // Its name in units, its last name in UTF-8: they are compared as texts.
    odd.entry[EntryField::LastName] = QStringLiteral("L") + QChar(0xDCC3);
    odd.entry[EntryField::FirstName] = odd.entry[EntryField::AddressLine1];
    odd.name = odd.entry.name();
    SyncState state;
    state.contacts = { odd };
    QVERIFY(state.save(files, url));
    // The lone escape is its byte again; the others keep their units.
    QVERIFY(onlyStateFile().contains(QByteArray("\0\0\0\x01\xE9", 5)));
    const SyncState loaded = SyncState::load(files, url);
    QCOMPARE(loaded.contacts.size(), 1);
    QCOMPARE(loaded.contacts.front().entry.fields, odd.entry.fields);
    QCOMPARE(loaded.contacts.front().name, odd.name);
    const StateRecords records = SyncState::loadRecords(files, url);
    QCOMPARE(records.name(0), odd.name);
    QVERIFY(records.records[0].namedByFields);
}

void SyncStateTest::fileOfTheSecondVersionLoads()
{
    WorkingFolder folder;
    FileSystem files;
    const QString url = QStringLiteral("http://127.0.0.1:5232/alice/contacts/");
    WorkingFolder::write(stateFileOf(files, url).toUtf8(),
        asWritten(2, QStringLiteral("token-8"), { withFile(ada()), ada() }));
    const SyncState loaded = SyncState::load(files, url);
    QCOMPARE(loaded.syncToken, QStringLiteral("token-8"));
    QCOMPARE(loaded.contacts, QList<SyncedContact>({ withFile(ada()), ada() }));
    const StateRecords records = SyncState::loadRecords(files, url);
    QCOMPARE(records.name(1), ada().name);
    QCOMPARE(records.etag(1), ada().etag);
    QVERIFY(records.records[0].file == withFile(ada()).file);
    QVERIFY(records.records[0].namedByFields);
    // Not written back as they are: carried, they are written in the third version.
    QVERIFY(!records.current());
    SyncState now;
    now.syncToken = records.syncToken;
    now.carriedFrom = &records;
    now.carried = { 1, 0 };
    QVERIFY(now.save(files, url));
    QCOMPARE(onlyStateFile(), asWritten(3, QStringLiteral("token-8"), { ada(), withFile(ada()) }));
}

void SyncStateTest::fileOfTheFirstVersionLoads()
{
    WorkingFolder folder;
    FileSystem files;
    const QString url = QStringLiteral("http://127.0.0.1:5232/alice/contacts/");
    // Replaced by the first version's bytes.
    WorkingFolder::write(
        stateFileOf(files, url).toUtf8(), asWritten(1, QStringLiteral("token-7"), { ada() }));

    const SyncState loaded = SyncState::load(files, url);
    QCOMPARE(loaded.syncToken, QStringLiteral("token-7"));
    QCOMPARE(loaded.contacts.size(), 1);
    const SyncedContact &contact = loaded.contacts.front();
    QCOMPARE(contact.href, ada().href);
    QCOMPARE(contact.etag, ada().etag);
    QCOMPARE(contact.uid, ada().uid);
    QCOMPARE(contact.name, ada().name);
    QCOMPARE(contact.entry.fields, ada().entry.fields);
    QVERIFY(!contact.file); // no file's status kept: the entry is read
}

void SyncStateTest::recordsCarriedAsReadWriteTheSameFile()
{
    WorkingFolder folder;
    FileSystem files;
    QVERIFY(SyncState::makeFolder(files));
    const QString url = QStringLiteral("http://127.0.0.1:5232/alice/contacts/");
    SyncedContact bob = withFile(ada());
    bob.href = QStringLiteral("/alice/contacts/bob.vcf");
    bob.name = QStringLiteral("Hope-Bob");
    SyncState saved;
    saved.syncToken = QStringLiteral("t1");
    saved.contacts = { withFile(ada()), ada(), bob };
    QVERIFY(saved.save(files, url));

    const StateRecords records = SyncState::loadRecords(files, url);
    QVERIFY(records.current());
    QCOMPARE(records.records.size(), 3);
    QCOMPARE(records.href(2), bob.href);
    QCOMPARE(records.etag(2), bob.etag);
    QCOMPARE(records.name(2), bob.name);
    QVERIFY(records.records[0].hasEtag);
    // Found by href and by name, exactly, or by the name's letters in any case.
    QCOMPARE(records.withHref(bob.href), 2);
    QCOMPARE(records.withHref(QStringLiteral("/alice/contacts/bob.VCF")), -1);
    QCOMPARE(records.withName(QStringLiteral("Hope-Bob")), 2);
    QCOMPARE(records.withName(QStringLiteral("hope-bob")), -1);
    QCOMPARE(records.withKey(QStringLiteral("lovelace-ada")), QList<qsizetype>({ 0, 1 }));
    QVERIFY(records.records[0].file == withFile(ada()).file);
    QVERIFY(!records.records[1].file);
    // Bob's name is not the one his fields give.
    QVERIFY(records.records[0].namedByFields);
    QVERIFY(!records.records[2].namedByFields);
    QVERIFY(records.contact(2) == bob);

    // The first and last carried byte for byte, the middle one decoded and changed.
    SyncState now;
    now.syncToken = QStringLiteral("t2");
    now.carriedFrom = &records;
    now.carried = { 0, 2 };
    SyncedContact changed = ada();
    changed.etag = "\"5\"";
    now.contacts = { changed };
    QVERIFY(now.save(files, url));
    QCOMPARE(onlyStateFile(), asWritten(3, now.syncToken, { withFile(ada()), bob, changed }));
}

void SyncStateTest::fileCutShortIsNoState()
{
    WorkingFolder folder;
    FileSystem files;
    const QString url = QStringLiteral("http://127.0.0.1:5232/alice/contacts/");
    const QString path = stateFileOf(files, url);
    // Cut inside the last record's status, and inside its fields.
    for (const quint32 version : { 2, 3 })
        for (const qsizetype cut : { qsizetype(3), qsizetype(60) }) {
            const QByteArray whole
                = asWritten(version, QStringLiteral("t1"), { withFile(ada()), ada() });
            WorkingFolder::write(path.toUtf8(), whole.chopped(cut));
            StateRecords read = SyncState::readRecords(files, url);
            QCOMPARE(read.syncToken, QStringLiteral("t1"));
            QVERIFY(!read.index());
            QCOMPARE(read.records.size(), 0);
            QVERIFY(read.syncToken.isEmpty());
            QCOMPARE(SyncState::loadRecords(files, url).records.size(), 0);
        }
}

QTEST_GUILESS_MAIN(SyncStateTest)
#include "sync_state_test.moc"
