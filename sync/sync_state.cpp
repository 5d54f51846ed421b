#include "sync_state.h"

#include "export_file.h"
#include "file_system.h"
#include "state_folder.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>

namespace {

constexpr quint32 Magic = 0x54565353; // "TVSS"
// The state's versions. 1: the contacts; 2: and the status of each entry file.
constexpr quint32 FirstVersion = 1;
constexpr quint32 Version = 2;
constexpr quint32 SettingsVersion = 1;
// The stream's own format, fixed so that a newer Qt writes and reads the files as this one did.
// Strings, byte arrays and integers are the same in every version since Qt 6.0 (and long before),
// which the first state files were written with.
constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_0;

QString digest(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

QString folderKey() { return StateFolder::workingFolderKey(); }

QString statePath(const QString &url)
{
    return SyncState::folder() + u'/' + folderKey() + u'-' + digest(url) + QStringLiteral(".state");
}

QString settingsPath()
{
    return SyncState::folder() + u'/' + folderKey() + QStringLiteral(".last");
}

// A file that holds the bytes already is left as it is: a sync with nothing changed then writes
// (and syncs to disk) nothing.
bool replaceWith(FileSystem &files, const QString &path, const QByteArray &bytes)
{
    if (StateFolder::contents(files, path) == bytes)
        return true;
    return writeExportFile(files, QFile::encodeName(path), bytes).isEmpty();
}

void writeStatus(QDataStream &out, const std::optional<EntryFileStatus> &status)
{
    out << quint8(status.has_value());
    if (status)
        out << status->size << status->modified << status->changed << status->inode;
}

void readStatus(QDataStream &in, std::optional<EntryFileStatus> &status)
{
    quint8 known = 0;
    in >> known;
    if (known == 0)
        return;
    EntryFileStatus read;
    in >> read.size >> read.modified >> read.changed >> read.inode;
    status = read;
}

} // namespace

bool SyncedContact::operator==(const SyncedContact &other) const
{
    return href == other.href && etag == other.etag && uid == other.uid && name == other.name
        && entry.fields == other.entry.fields && file == other.file;
}

QString SyncState::folder() { return StateFolder::path(); }

bool SyncState::makeFolder(FileSystem &files) { return StateFolder::make(files); }

std::optional<SyncState::Settings> SyncState::lastSettings(FileSystem &files)
{
    const std::optional<QByteArray> bytes = StateFolder::contents(files, settingsPath());
    if (!bytes)
        return std::nullopt;
    QDataStream in(*bytes);
    in.setVersion(StreamVersion);
    quint32 magic = 0, version = 0;
    Settings settings;
    in >> magic >> version >> settings.url >> settings.user >> settings.caFile
        >> settings.passwordCommand;
    // Added after the first files were written, which end before it.
    if (!in.atEnd())
        in >> settings.syncCollection;
    if (magic != Magic || version != SettingsVersion || in.status() != QDataStream::Ok
        || settings.url.isEmpty())
        return std::nullopt;
    return settings;
}

bool SyncState::saveSettings(FileSystem &files, const Settings &settings)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    out << Magic << SettingsVersion << settings.url << settings.user << settings.caFile
        << settings.passwordCommand << settings.syncCollection;
    return replaceWith(files, settingsPath(), bytes);
}

SyncState SyncState::load(FileSystem &files, const QString &url)
{
    SyncState state;
    const std::optional<QByteArray> bytes = StateFolder::contents(files, statePath(url));
    if (!bytes)
        return state;
    QDataStream in(*bytes);
    in.setVersion(StreamVersion);
    quint32 magic = 0, version = 0;
    qint64 count = 0;
    in >> magic >> version >> state.syncToken >> count;
    if (magic != Magic || version < FirstVersion || version > Version || count < 0)
        return SyncState();
    // A record takes at least four bytes a string: a count the file cannot hold reserves nothing
    // more.
    state.contacts.reserve(qMin(count, qint64(bytes->size() / (4 * 15))));
    for (qint64 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        SyncedContact contact;
        in >> contact.href >> contact.etag >> contact.uid >> contact.name;
        for (QString &field : contact.entry.fields)
            in >> field;
        if (version >= 2)
            readStatus(in, contact.file);
        state.contacts.append(contact);
    }
    if (in.status() != QDataStream::Ok)
        return SyncState();
    return state;
}

bool SyncState::save(FileSystem &files, const QString &url) const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    out << Magic << Version << syncToken << qint64(contacts.size());
    for (const SyncedContact &contact : contacts) {
        out << contact.href << contact.etag << contact.uid << contact.name;
        for (const QString &field : contact.entry.fields)
            out << field;
        writeStatus(out, contact.file);
    }
    return replaceWith(files, statePath(url), bytes);
}

QString SyncState::lockPath() { return folder() + u'/' + folderKey() + QStringLiteral(".lock"); }
