#include "contact_search.h"

#include "byte_text.h"
#include "contact_match.h"
#include "data_paths.h"
#include "file_names.h"
#include "query_answer.h"

#include <QProcess>
#include <QSet>

namespace {

const QString HexPrefix = QStringLiteral("x:");

// The name an id stands for; an id that is neither a name nor hex stands for no name.
std::optional<EntryName> nameOfId(const QString &id)
{
    if (!id.startsWith(HexPrefix))
        return id;
    const QByteArray hex = id.sliced(HexPrefix.size()).toLatin1();
    const QByteArray bytes = QByteArray::fromHex(hex);
    if (bytes.toHex() != hex.toLower())
        return std::nullopt;
    return textFromBytes(bytes);
}

} // namespace

QString resultId(const EntryName &name)
{
    // Text without a lone surrogate is bytes of UTF-8 as it is; a name with one is bytes that are
    // not. Told apart without encoding the name: every result of a search is named so.
    if (name.isValidUtf16())
        return name;
    return HexPrefix + QString::fromLatin1(bytesFromText(name).toHex());
}

ContactSearch::ContactSearch(FileSystem &files, const QString &launcher)
    : m_files(files)
    , m_launcher(launcher)
    , m_contacts(files)
{
}

QStringList ContactSearch::resultsFor(const QStringList &terms)
{
    QStringList ids;
    if (!m_contacts.refreshed())
        return ids;
    const std::vector<Contact> &contacts = m_contacts.index().contacts();
    const std::vector<qsizetype> found = m_contacts.matching(queryWords(terms));
    ids.reserve(qsizetype(found.size()));
    for (const qsizetype i : found)
        ids.append(resultId(contacts[std::size_t(i)].name));
    return ids;
}

std::optional<std::pair<QByteArray, bool>> ContactSearch::queryAnswer(const QueryRequest &request)
{
    if (!DataPaths::folderExists(m_files) || !m_contacts.refreshed())
        return std::nullopt;
    const std::vector<Contact> &contacts = m_contacts.index().contacts();
    const std::vector<qsizetype> found = m_contacts.matching(request.words);
    return std::pair { ::queryAnswer(contacts, found, request.format), !found.empty() };
}

QStringList ContactSearch::narrowed(const QStringList &previous, const QStringList &terms)
{
    const QSet<QString> before(previous.begin(), previous.end());
    QStringList ids = resultsFor(terms);
    ids.removeIf([&](const QString &id) { return !before.contains(id); });
    return ids;
}

const Contact *ContactSearch::contactOf(const QString &id) const
{
    const std::optional<EntryName> name = nameOfId(id);
    // As storage takes a name: one that is no allowed file name names no entry.
    if (!name || !FileNames::isAllowedName(*name + QStringLiteral(".dat")))
        return nullptr;
    const QHash<QByteArray, ContactIndex::Known> &known = m_contacts.index().known();
    const auto found = known.constFind(bytesFromText(*name));
    return found == known.constEnd() ? nullptr : &found->contact;
}

std::vector<ContactSearch::Meta> ContactSearch::metasOf(const QStringList &ids)
{
    if (!m_contacts.isLoaded())
        m_contacts.refreshed();
    std::vector<Meta> metas;
    for (const QString &id : ids) {
        const Contact *contact = contactOf(id);
        if (!contact)
            continue;
        QStringList about;
        for (const EntryField field : { EntryField::Phone, EntryField::Email }) {
            if (!contact->entry[field].isEmpty())
                about.append(QString::fromUtf8(shownUtf8(contact->entry[field])));
        }
        metas.push_back(Meta {
            id, QString::fromUtf8(shownUtf8(contact->name)), about.join(QStringLiteral("  ")) });
    }
    return metas;
}

bool ContactSearch::activate(const QString &id)
{
    m_contacts.refreshed();
    const Contact *contact = contactOf(id);
    if (!contact)
        return false;
    // A name that is not UTF-8 cannot be handed on as a program argument here: Tovrin starts
    // without it shown.
    if (resultId(contact->name) != contact->name)
        return launch();
    // One argument, so that a name that starts with a hyphen is no option of Qt's.
    return QProcess::startDetached(m_launcher, { QStringLiteral("--show=") + contact->name });
}

bool ContactSearch::launch() { return QProcess::startDetached(m_launcher, {}); }
