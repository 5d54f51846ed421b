#include "sync_state.h"

#include "export_file.h"
#include "file_system.h"
#include "pulled_cards.h"
#include "state_folder.h"
#include "state_records.h"
#include "state_stream.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>

namespace {

using StateStream::Magic;
constexpr quint32 SettingsVersion = 1;
constexpr QDataStream::Version StreamVersion = StateStream::Version;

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
    const StateRecords records = loadRecords(files, url);
    SyncState state;
    state.syncToken = records.syncToken;
    state.contacts.reserve(records.records.size());
    for (qsizetype i = 0; i < records.records.size(); ++i)
        state.contacts.append(records.contact(i));
    return state;
}

StateRecords SyncState::loadRecords(FileSystem &files, const QString &url)
{
    return StateRecords::load(files, statePath(url));
}

StateRecords SyncState::readRecords(FileSystem &files, const QString &url)
{
    return StateRecords::read(files, statePath(url));
}

bool SyncState::save(FileSystem &files, const QString &url) const
{
    QByteArray bytes;
    // A state as large as the one loaded, or larger, is made in room kept for it: grown by
    // doubling, a large one was held twice over for a moment.
    if (carriedFrom)
        bytes.reserve(
            carriedFrom->fileSize() + carriedFrom->fileSize() / 8 + contacts.size() * 512 + 4096);
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(StreamVersion);
    StateStream::writeHeader(out, syncToken,
        qint64(carried.size() + contacts.size()) + (pulled ? pulled->written() : 0));
    // A first sync of a large book: its records are the file already, but for the header.
    if (pulled && carried.isEmpty() && contacts.isEmpty())
        return replaceWith(files, statePath(url), pulled->fileBytes(bytes));
    for (const qsizetype index : carried) {
        // A record of an earlier version is written anew in this one, and so is one whose file
        // has a status now.
        if (const auto status = settled.constFind(index); status != settled.cend()) {
            SyncedContact record = carriedFrom->contact(index);
            record.file = *status;
            StateStream::writeRecord(out, record);
            continue;
        }
        if (!carriedFrom->current()) {
            StateStream::writeRecord(out, carriedFrom->contact(index));
            continue;
        }
        const QByteArrayView record = carriedFrom->bytes(index);
        out.writeRawData(record.data(), int(record.size()));
    }
    if (pulled)
        out.writeRawData(pulled->records().data(), int(pulled->records().size()));
    for (const SyncedContact &contact : contacts)
        StateStream::writeRecord(out, contact);
    return replaceWith(files, statePath(url), bytes);
}

QString SyncState::lockPath() { return folder() + u'/' + folderKey() + QStringLiteral(".lock"); }
