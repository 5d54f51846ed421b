#include "master_list.h"

#include "allocator_tuning.h"
#include "file_identity.h"
#include "file_names.h"
#include "file_system.h"
#include "folder_lock.h"
#include "listed_names.h"
#include "load_order.h"
#include "native_files.h"
#include "text_lines.h"
#include "tovrin_error.h"

namespace {

QCollator ignoringCase(const QLocale &locale)
{
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

MasterList::MasterList(FileSystem &files, const QLocale &locale)
    : m_files(&files)
    , m_names(std::make_unique<ListedNames>(ignoringCase(locale)))
    , m_file(std::make_unique<FileIdentity>())
{
}

MasterList::~MasterList() = default;

MasterList::MasterList(const MasterList &other)
    : m_files(other.m_files)
    , m_names(std::make_unique<ListedNames>(*other.m_names))
    , m_file(std::make_unique<FileIdentity>(*other.m_file))
    , m_changes(other.m_changes)
{
}

MasterList &MasterList::operator=(const MasterList &other)
{
    if (this != &other)
        *this = MasterList(other);
    return *this;
}

MasterList::MasterList(MasterList &&other) noexcept = default;
MasterList &MasterList::operator=(MasterList &&other) noexcept = default;

void MasterList::load(const QString &path)
{
    FileIdentity identity;
    // A list loaded just as a save writes it keeps these bytes, and the names added later go
    // into them.
    const QByteArray bytes = m_files->native().readFile(path, &identity, true);
    assignLines(bytes);
    *m_file = std::move(identity);
    m_pagesDropped = false;
    m_changes.clear();
}

void MasterList::assignLines(const QByteArray &bytes)
{
    const QList<QByteArrayView> lines = splitLines(bytes);
    m_names->assign(bytes, lines, loadOrder(lines, m_names->collator()));
    releaseFreedMemory(lines.size());
}

void MasterList::add(const EntryName &name)
{
    // Also when the name is listed: the entry was just written, so its name belongs in the file
    // even where another writer has removed it meanwhile.
    record(true, name);
    m_names->add(name, whileMoving());
}

qsizetype MasterList::indexOf(const EntryName &name) const { return m_names->indexOf(name); }

qsizetype MasterList::size() const { return m_names->size(); }

EntryName MasterList::name(qsizetype index) const { return m_names->name(index); }

QStringList MasterList::names() const { return m_names->names(); }

qsizetype MasterList::firstStartingWith(QStringView prefix, qsizetype from, qsizetype to) const
{
    return m_names->firstStartingWith(prefix, from, to);
}

void MasterList::removeAt(qsizetype index)
{
    if (index < 0 || index >= size())
        throw TovrinError::indexOutOfBounds(index);
    record(false, name(index));
    m_names->removeAt(index, whileMoving());
}

std::function<void()> MasterList::whileMoving()
{
    // A save follows an add or a removal, and the file it replaces lets go of its pages
    // meanwhile; the adds of an import after the first move the names with nothing beside them.
    if (m_pagesDropped)
        return {};
    return [this] { dropReplacedPages(); };
}

MasterList::NewEntry MasterList::writeNewEntry(const Entry &entry, const QString &path)
{
    const EntryName name = entry.name();
    const QString entryFile = entryPath(name);
    if (!FileNames::isAllowedName(name))
        throw TovrinError::cannotCreate(entryFile);
    NativeFiles &native = m_files->native();
    const FolderLock lock(native, path);
    takeInFileUnderLock(path);
    if (indexOf(name) >= 0)
        return NewEntry::Listed;
    if (native.exists(entryFile))
        return NewEntry::FileExists;
    native.replaceFile(entryFile, entryFileBytes(entry));
    add(name);
    return NewEntry::Written;
}

void MasterList::record(bool added, const EntryName &name)
{
    // Of changes one after the other to the very same name only the last counts, so a list that
    // adds and removes one name again and again without saving keeps one change.
    if (!m_changes.empty() && m_changes.back().name == name)
        m_changes.back().added = added;
    else
        m_changes.push_back({ added, name });
}

void MasterList::save(const QString &path)
{
    NativeFiles &native = m_files->native();
    const FolderLock lock(native, path);
    takeInFileUnderLock(path);
    dropReplacedPages();
    FileIdentity written;
    native.replaceFile(path, m_names->fileBytes(), &written);
    // The replaced file gives its space back when its last descriptor, the one m_file holds,
    // is closed.
    m_file->letGoInBackground(native.backgroundCloses());
    *m_file = std::move(written);
    m_pagesDropped = false;
    m_changes.clear();
}

void MasterList::dropReplacedPages()
{
    // The new file needs as many pages of memory as the one it replaces holds in the page cache,
    // which are freed only once that one is let go of. Memory left free for a while may have been
    // handed back to the host of a virtual machine, and each page of it taken again costs more
    // than its write (50 of the 60 ms a Save at a million names took two seconds after
    // start-up): freed now, the replaced file's pages are there to be taken again at once. They
    // are freed on the thread that writes the new file, which takes the pages its own processor
    // freed first: freed on another, they were mostly not taken again (first Saves of 24 to
    // 40 ms at a million names).
    if (!m_pagesDropped)
        m_file->dropCachedPages();
    m_pagesDropped = true;
}

bool MasterList::takeInOtherWriters(const QString &path)
{
    NativeFiles &native = m_files->native();
    if (native.isFile(path, *m_file))
        return false;
    // A file that is gone or cannot be read now is looked at again next time; the list keeps
    // what it shows.
    FileIdentity identity;
    const std::optional<QByteArray> bytes = native.readWholeFile(path, &identity, true);
    if (!bytes)
        return false;
    const QByteArray before = m_names->fileBytes();
    mergeWith(*bytes, std::move(identity));
    return m_names->fileBytes() != before;
}

void MasterList::takeInFileUnderLock(const QString &path)
{
    NativeFiles &native = m_files->native();
    if (native.isFile(path, *m_file))
        return;
    // A file that is gone has no names to keep; a folder or a pipe in its place is refused by
    // the write.
    switch (native.whatIsAt(path)) {
    case NativeFiles::Found::RegularFile:
        mergeWithFile(path);
        break;
    case NativeFiles::Found::Unknown:
        throw TovrinError::cannotCreate(path);
    case NativeFiles::Found::Nothing:
    case NativeFiles::Found::SomethingElse:
        break;
    }
}

void MasterList::mergeWithFile(const QString &path)
{
    FileIdentity identity;
    const QByteArray bytes = m_files->native().readFile(path, &identity, true);
    mergeWith(bytes, std::move(identity));
}

void MasterList::mergeWith(const QByteArray &bytes, FileIdentity identity)
{
    MasterList merged(*m_files, m_names->collator().locale());
    merged.assignLines(bytes);
    for (const Change &change : m_changes) {
        if (change.added) {
            merged.m_names->add(change.name);
        } else if (const qsizetype at = merged.indexOf(change.name); at >= 0) {
            merged.m_names->removeAt(at);
        }
    }
    m_names = std::move(merged.m_names);
    // The changes stay until they are written: the file just read does not hold them yet.
    m_file->letGoInBackground(m_files->native().backgroundCloses());
    *m_file = std::move(identity);
    m_pagesDropped = false;
}
