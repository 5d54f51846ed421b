#include "sync_run.h"

#include "byte_text.h"
#include "card_patch.h"
#include "card_uid.h"
#include "data_folder.h"
#include "dav_xml.h"
#include "discovery.h"
#include "entry_batch.h"
#include "entry_file.h"
#include "failure_of.h"
#include "file_names.h"
#include "file_system.h"
#include "password_source.h"
#include "process_lock.h"
#include "report.h"

#include <QFile>
#include <QSet>
#include <climits>

namespace {

using Kind = SyncAction::Kind;

// Cards asked for in one addressbook-multiget: the answer, held whole while it is read, stays
// small however large the book.
constexpr qsizetype MultigetBatch = 100;
// Entries written between two saves of the master list: a sync killed on the way leaves at most
// these few entry files that no list names, and the next sync writes them again.
constexpr int WritesPerListSave = 200;
// How long a second sync of the same folder waits for the first.
constexpr int LockWaitMs = 15 * 60 * 1000;
constexpr int MostWriteAttempts = 3;

void error(const QString &text) { Report::line(stderr, QStringLiteral("tovrin-cards: ") + text); }

bool hasNul(const Entry &entry)
{
    for (const QString &field : entry.fields) {
        if (field.contains(QChar(0)))
            return true;
    }
    return false;
}

// Why a card's name can be no entry here, empty when it can.
QString nameProblem(const Entry &fields)
{
    const EntryName name = fields.name();
    if (!FileNames::isAllowedName(name))
        return QStringLiteral("its name holds a character that no file name may hold "
                              "(\\ / : * ? \" < > | or a control character)");
    if (bytesFromText(name).size() + 4 > NAME_MAX)
        return QStringLiteral("its name is too long for a file name");
    if (hasNul(fields))
        return QStringLiteral("it holds a NUL character");
    return QString();
}

bool isMember(const QUrl &url, const QString &collection)
{
    const QString path = url.path(QUrl::FullyDecoded);
    return path.startsWith(collection) && path.size() > collection.size()
        && !path.sliced(collection.size()).contains(u'/');
}

} // namespace

SyncRun::SyncRun(FileSystem &files, const SyncOptions &options)
    : m_files(files)
    , m_options(options)
    , m_list(files)
{
}

SyncRun::~SyncRun() = default;

int SyncRun::run()
{
    if (const std::optional<QString> problem = DataFolder::problem(m_files)) {
        error(*problem);
        return 1;
    }
    if (!SyncState::makeFolder(m_files)) {
        error(QStringLiteral("the folder for the sync state cannot be made below $XDG_STATE_HOME "
                             "or ~/.local/state"));
        return 1;
    }
    // A second sync of this folder waits for the first; a lock left by a killed sync is free.
    ProcessLock lock(m_files, QFile::encodeName(SyncState::lockPath()));
    if (!lock.lock(0)) {
        error(QStringLiteral("waiting for the sync of this folder that is running"));
        if (!lock.lock(LockWaitMs)) {
            error(QStringLiteral(
                "another sync of this folder has run for too long; try again later"));
            return 1;
        }
    }

    bool known = false;
    if (m_options.url.isEmpty()) {
        const std::optional<SyncState::Settings> last = SyncState::lastSettings(m_files);
        if (!last) {
            error(QStringLiteral("say which address book: this folder has not been synced yet"));
            return 2;
        }
        m_options.url = last->url;
        if (m_options.user.isEmpty())
            m_options.user = last->user;
        if (m_options.caFile.isEmpty())
            m_options.caFile = last->caFile;
        if (m_options.passwordCommand.isEmpty())
            m_options.passwordCommand = last->passwordCommand;
        known = true;
    }
    QUrl url(m_options.url, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http")
        || url.host().isEmpty()) {
        error(QStringLiteral("%1 is no http or https address").arg(Report::shown(m_options.url)));
        return 2;
    }
    if (!url.password().isEmpty()) {
        error(QStringLiteral("the address holds a password; give it by --password-command, "
                             "TOVRIN_DAV_PASSWORD or ~/.netrc instead"));
        return 2;
    }
    if (m_options.user.isEmpty())
        m_options.user = url.userName();
    url.setUserInfo(QString());

    const PasswordSource password
        = findPassword(m_files, url.host(), m_options.user, m_options.passwordCommand);
    if (!m_options.passwordCommand.isEmpty() && !password.failure.isEmpty()) {
        error(password.failure);
        return 1;
    }
    m_options.user = password.user;
    if (!m_options.user.isEmpty() && password.password.isEmpty()) {
        error(password.failure);
        return 1;
    }
    if (!m_options.user.isEmpty() && !DavClient::mayCarryPassword(url)) {
        error(QStringLiteral("will not send a password over plain http to %1: use https "
                             "(plain http only to this machine)")
                  .arg(url.host()));
        return 1;
    }
    m_client = std::make_unique<DavClient>(m_options.user, password.password);
    if (!m_options.caFile.isEmpty() && !m_client->trust(m_options.caFile)) {
        error(QStringLiteral("%1 holds no PEM certificate").arg(Report::shown(m_options.caFile)));
        return 1;
    }

    QUrl book = url;
    if (!known) {
        const Discovery discovery = discoverAddressBooks(*m_client, url);
        if (!discovery.failure.isEmpty()) {
            error(discovery.failure);
            return 1;
        }
        if (discovery.books.isEmpty()) {
            error(QStringLiteral("no address book found at %1").arg(url.toDisplayString()));
            return 1;
        }
        if (discovery.books.size() > 1) {
            Report::line(stdout, QStringLiteral("Address books at %1:").arg(url.toDisplayString()));
            for (const AddressBook &found : discovery.books)
                Report::line(stdout,
                    QStringLiteral("  %1  %2")
                        .arg(found.url.toDisplayString(), Report::shown(found.displayName)));
            error(QStringLiteral("say which one: tovrin-cards sync URL"));
            return 2;
        }
        book = discovery.books.front().url;
    }
    return syncWith(book);
}

QUrl SyncRun::urlOf(const QUrl &book, const QString &path) const
{
    QUrl url = book;
    url.setPath(path, QUrl::DecodedMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

int SyncRun::syncWith(const QUrl &book)
{
    const QString key = book.toString(QUrl::FullyEncoded);
    const SyncState was = SyncState::load(m_files, key);
    SyncState now;
    now.syncToken = was.syncToken;

    // The server lists its changes while Data is read: with nothing changed, the sync then takes
    // little more than the server's answer.
    QNetworkReply *listing = m_client->start(
        "REPORT", book, DavXml::syncCollection(was.syncToken), { { "Depth", "0" } });
    if (DataFolder::hasMasterList(m_files)) {
        if (const std::optional<QString> failure
            = failureOf([this] { m_list.load(DataFolder::masterListPath()); })) {
            m_client->finish(listing);
            error(*failure);
            return 1;
        }
    }
    SyncPlanInput input;
    input.base = was.contacts;
    input.here = readHere();
    input.collectionPath = DavXml::collectionPath(book);
    if (!listThere(book, was, m_client->finish(listing), now, input.there))
        return 1;

    SyncPlan plan = planSync(input, &cardUid);
    if ((plan.emptiedHere > 0 || plan.emptiedThere > 0) && !m_options.allowEmptied) {
        if (plan.emptiedHere > 0)
            error(QStringLiteral("Data holds no entry any more, so this sync would delete %1 "
                                 "cards on the server; refused. If that is meant, run it with "
                                 "--allow-emptied.")
                      .arg(plan.emptiedHere));
        else
            error(QStringLiteral("the address book holds no card any more, so this sync would "
                                 "delete %1 entries here; refused. If that is meant, run it with "
                                 "--allow-emptied.")
                      .arg(plan.emptiedThere));
        return 1;
    }
    execute(book, plan, was, now);

    const QStringList order = { QStringLiteral("pulled"), QStringLiteral("pushed"),
        QStringLiteral("merged"), QStringLiteral("deleted here"), QStringLiteral("deleted there"),
        QStringLiteral("left alone") };
    QStringList counts;
    for (const QString &verb : order)
        counts.append(QStringLiteral("%1 %2").arg(m_counts.value(verb)).arg(verb));
    if (m_counts.value(QStringLiteral("failed")) > 0)
        counts.append(QStringLiteral("%1 failed").arg(m_counts.value(QStringLiteral("failed"))));
    QString summary = counts.join(QStringLiteral(", "));
    if (m_options.dryRun) {
        summary += QStringLiteral(" (dry run: nothing was changed)");
    } else {
        // The token moves on only when every change it covers has been taken.
        if (m_failed)
            now.syncToken = was.syncToken;
        if (!m_unplaced && !now.save(m_files, key)) {
            error(
                QStringLiteral("the sync state cannot be written in %1").arg(SyncState::folder()));
            m_failed = true;
        }
        if (!m_failed
            && !SyncState::saveSettings(
                m_files, { key, m_options.user, m_options.caFile, m_options.passwordCommand })) {
            error(QStringLiteral("the sync settings cannot be written in %1")
                      .arg(SyncState::folder()));
            m_failed = true;
        }
    }
    Report::line(stdout, summary);
    return m_failed ? 1 : 0;
}

QList<LocalContact> SyncRun::readHere()
{
    QList<LocalContact> here;
    for (const EntryName &name : m_list.names()) {
        LocalContact contact;
        contact.name = name;
        if (const std::optional<QString> failure
            = failureOf([&] { contact.fields = readEntry(m_files, name); }))
            contact.problem = QStringLiteral("the entry cannot be read: ") + *failure;
        here.append(contact);
    }
    return here;
}

bool SyncRun::listThere(const QUrl &book, const SyncState &was, const DavReply &changes,
    SyncState &state, QList<RemoteContact> &there)
{
    const QString collection = DavXml::collectionPath(book);
    QHash<QString, const SyncedContact *> agreed;
    for (const SyncedContact &contact : was.contacts)
        agreed.insert(contact.href, &contact);

    // Changed cards by path, with their ETags; removed ones; whether the answer lists everything.
    QHash<QString, QByteArray> listed;
    QSet<QString> removed;
    bool complete = true;
    DavReply reply = changes;
    if (reply.status == 207) {
        const DavXml::Multistatus answer = DavXml::parse(reply.body, book);
        if (!answer.error.isEmpty()) {
            error(describe("REPORT", book, reply) + QStringLiteral(": ") + answer.error);
            return false;
        }
        complete = state.syncToken.isEmpty();
        for (const DavXml::Resource &resource : answer.resources) {
            if (!isMember(resource.url, collection))
                continue;
            const QString path = resource.url.path(QUrl::FullyDecoded);
            if (resource.status == 404)
                removed.insert(path);
            else if (!resource.collection)
                listed.insert(path, resource.etag);
        }
        state.syncToken = answer.syncToken;
    } else if (reply.status == 0 || reply.status == 401) {
        error(reply.status == 401 ? QStringLiteral("the server refused the login of %1 (%2)")
                                        .arg(m_options.user, describe("REPORT", book, reply))
                                  : describe("REPORT", book, reply));
        return false;
    } else {
        // No sync-collection here, or a token the server no longer knows: list everything.
        state.syncToken.clear();
        reply = m_client->send("PROPFIND", book, DavXml::propfindEtags(), { { "Depth", "1" } });
        if (reply.status != 207) {
            error(describe("PROPFIND", book, reply));
            return false;
        }
        const DavXml::Multistatus answer = DavXml::parse(reply.body, book);
        if (!answer.error.isEmpty()) {
            error(describe("PROPFIND", book, reply) + QStringLiteral(": ") + answer.error);
            return false;
        }
        for (const DavXml::Resource &resource : answer.resources) {
            if (isMember(resource.url, collection) && !resource.collection)
                listed.insert(resource.url.path(QUrl::FullyDecoded), resource.etag);
        }
    }

    QHash<QString, RemoteContact> cards;
    if (!complete) {
        for (const SyncedContact &contact : was.contacts) {
            if (!removed.contains(contact.href))
                cards.insert(contact.href,
                    { contact.href, contact.etag, contact.uid, contact.fields, QString() });
        }
    }
    QStringList toFetch;
    for (auto at = listed.cbegin(); at != listed.cend(); ++at) {
        const SyncedContact *contact = agreed.value(at.key());
        if (contact && !contact->etag.isEmpty() && contact->etag == at.value())
            cards.insert(
                at.key(), { at.key(), contact->etag, contact->uid, contact->fields, QString() });
        else
            toFetch.append(at.key());
    }
    // What a push may patch: the cards of contacts that Data holds too.
    QSet<QString> namesHere;
    for (const EntryName &name : m_list.names())
        namesHere.insert(name.toCaseFolded());
    int fetched = 0;
    const bool ok = fetch(
        book, toFetch, [&](const QString &path, const QByteArray &etag, const QByteArray &bytes) {
            const ServerCard card = readServerCard(bytes);
            RemoteContact remote { path, etag, card.uid, card.fields, card.skip };
            if (remote.skip.isEmpty())
                remote.skip = nameProblem(card.fields);
            const SyncedContact *contact = agreed.value(path);
            if (namesHere.contains(card.fields.name().toCaseFolded())
                || (contact && namesHere.contains(contact->name.toCaseFolded())))
                m_cards.insert(path, bytes);
            cards.insert(path, remote);
            if (++fetched % 1000 == 0)
                error(QStringLiteral("%1 of %2 cards fetched").arg(fetched).arg(toFetch.size()));
        });
    if (!ok)
        return false;
    // A card listed but gone before it was fetched is gone.
    there = cards.values();
    std::sort(there.begin(), there.end(),
        [](const RemoteContact &a, const RemoteContact &b) { return a.href < b.href; });
    return true;
}

bool SyncRun::fetch(const QUrl &book, const QStringList &paths,
    const std::function<void(const QString &, const QByteArray &, const QByteArray &)> &take)
{
    const QString collection = DavXml::collectionPath(book);
    for (qsizetype at = 0; at < paths.size(); at += MultigetBatch) {
        QStringList batch;
        for (const QString &path : paths.mid(at, MultigetBatch))
            batch.append(urlOf(book, path).path(QUrl::FullyEncoded));
        const DavReply reply
            = m_client->send("REPORT", book, DavXml::multiget(batch), { { "Depth", "0" } });
        if (reply.status != 207) {
            error(describe("REPORT", book, reply));
            return false;
        }
        const DavXml::Multistatus answer = DavXml::parse(reply.body, book);
        if (!answer.error.isEmpty()) {
            error(describe("REPORT", book, reply) + QStringLiteral(": ") + answer.error);
            return false;
        }
        for (const DavXml::Resource &resource : answer.resources) {
            if (resource.hasAddressData && isMember(resource.url, collection))
                take(resource.url.path(QUrl::FullyDecoded), resource.etag, resource.addressData);
        }
    }
    return true;
}

void SyncRun::say(const QString &verb, const EntryName &name)
{
    Report::line(stdout, verb + u' ' + Report::shown(name));
    ++m_counts[verb];
}

void SyncRun::fail(const EntryName &name, const QString &message)
{
    Report::line(stdout, QStringLiteral("failed %1: %2").arg(Report::shown(name), message));
    ++m_counts[QStringLiteral("failed")];
    m_failed = true;
}

bool SyncRun::writeHere(const SyncAction &action)
{
    if (!m_batch) {
        // What killed syncs and imports left goes first; a sync that writes nothing lists nothing.
        EntryBatch::removeLeftTemporaries(m_files);
        m_batch = std::make_unique<EntryBatch>(m_files);
    }
    if (const std::optional<QString> failure
        = failureOf([&] { m_batch->add(action.fields, EntryBatch::Write::Replace); })) {
        fail(action.name, *failure);
        return false;
    }
    if (m_batch->size() >= WritesPerListSave) {
        placeWrites();
        if (const std::optional<QString> failure
            = failureOf([this] { m_list.save(DataFolder::masterListPath()); }))
            fail(action.name, *failure);
    }
    return true;
}

void SyncRun::placeWrites()
{
    if (!m_batch || m_batch->size() == 0)
        return;
    const std::optional<QString> failure = failureOf([this] { m_batch->commit(); });
    for (const EntryBatch::Placed &placed : m_batch->placed()) {
        m_list.add(placed.name);
        m_listChanged = true;
    }
    if (failure) {
        // Contacts were taken as agreed before their entries were in place: the state as it was
        // stays, so that the next sync does not take the missing entries for deletions here.
        error(*failure);
        m_failed = m_stopped = m_unplaced = true;
    }
}

void SyncRun::execute(const QUrl &book, SyncPlan &plan, const SyncState &was, SyncState &now)
{
    QHash<QString, const SyncedContact *> agreed;
    for (const SyncedContact &contact : was.contacts)
        agreed.insert(contact.href, &contact);
    const auto keep = [&](const QString &href) {
        if (const SyncedContact *contact = agreed.value(href))
            now.contacts.append(*contact);
    };

    // The server's cards that pushes patch, where the listing did not fetch them.
    QStringList missing;
    for (const SyncAction &action : plan.actions) {
        if (action.pushThere && !action.etag.isEmpty() && !m_cards.contains(action.href))
            missing.append(action.href);
    }
    if (!m_options.dryRun && !missing.isEmpty()
        && !fetch(
            book, missing, [this](const QString &path, const QByteArray &, const QByteArray &card) {
                m_cards.insert(path, card);
            }))
        m_stopped = m_failed = true;

    QList<EntryName> deleteHere;
    int done = 0;
    for (SyncAction &action : plan.actions) {
        if (action.kind != Kind::InStep && ++done % 1000 == 0)
            error(QStringLiteral("%1 changes made").arg(done));
        if (m_stopped) {
            keep(action.href);
            continue;
        }
        SyncedContact record { action.href, action.etag, action.uid, action.name, action.fields };
        switch (action.kind) {
        case Kind::Gone:
            break;
        case Kind::LeftAlone:
            Report::line(stdout,
                QStringLiteral("left alone %1: %2")
                    .arg(Report::shown(action.name.isEmpty() ? action.href : action.name),
                        action.reason));
            ++m_counts[QStringLiteral("left alone")];
            m_failed = m_failed || action.failed;
            keep(action.href);
            break;
        case Kind::InStep:
            if (!m_options.dryRun)
                now.contacts.append(record);
            break;
        case Kind::DeletedHere:
            say(QStringLiteral("deleted here"), action.name);
            if (!m_options.dryRun)
                deleteHere.append(action.name);
            break;
        case Kind::DeletedThere: {
            if (m_options.dryRun) {
                say(QStringLiteral("deleted there"), action.name);
                break;
            }
            const QUrl url = urlOf(book, action.href);
            const DavReply reply
                = m_client->send("DELETE", url, QByteArray(), { { "If-Match", action.etag } });
            if (reply.ok() || reply.status == 404 || reply.status == 410) {
                say(QStringLiteral("deleted there"), action.name);
                break;
            }
            if (reply.status == 0)
                m_stopped = true;
            // A card changed on the server since it was listed stays, and comes back here next
            // time: an edit beats a deletion.
            fail(action.name, describe("DELETE", url, reply));
            keep(action.href);
            break;
        }
        case Kind::Pulled:
        case Kind::Pushed:
        case Kind::Merged: {
            const QString verb = action.kind == Kind::Pulled ? QStringLiteral("pulled")
                : action.kind == Kind::Pushed                ? QStringLiteral("pushed")
                                                             : QStringLiteral("merged");
            if (m_options.dryRun) {
                say(verb, action.name);
                if (!action.renamedFrom.isEmpty())
                    say(QStringLiteral("deleted here"), action.renamedFrom);
                break;
            }
            if (action.writeHere && !writeHere(action)) {
                keep(action.href);
                break;
            }
            if (action.pushThere && !push(book, action, record)) {
                keep(action.href);
                break;
            }
            const QString finalVerb = action.kind == Kind::Merged ? QStringLiteral("merged") : verb;
            say(finalVerb, action.name);
            if (!action.renamedFrom.isEmpty()) {
                say(QStringLiteral("deleted here"), action.renamedFrom);
                deleteHere.append(action.renamedFrom);
            }
            now.contacts.append(record);
            break;
        }
        }
    }
    if (!m_options.dryRun)
        placeWrites();
    if (m_options.dryRun || (deleteHere.isEmpty() && !m_listChanged))
        return;
    // Names leave the list before their files go, so that a sync killed between the two leaves
    // a file no list names rather than a name without a file.
    for (const EntryName &name : deleteHere) {
        const qsizetype index = m_list.indexOf(name);
        if (index >= 0)
            m_list.removeAt(index);
    }
    if (const std::optional<QString> failure
        = failureOf([this] { m_list.save(DataFolder::masterListPath()); })) {
        error(*failure);
        m_failed = true;
        return;
    }
    for (const EntryName &name : deleteHere)
        deleteEntry(m_files, name);
}

bool SyncRun::push(const QUrl &book, SyncAction &action, SyncedContact &record)
{
    const QUrl url = urlOf(book, action.href);
    // The contact on the server as this push found it, when it is a merge's other side.
    for (int attempt = 1;; ++attempt) {
        const bool create = action.etag.isEmpty();
        const QByteArray card = create ? newCard(action.fields, action.uid)
                                       : patchedCard(m_cards.value(action.href), action.fields);
        const DavReply reply = m_client->send("PUT", url, card,
            { { "Content-Type", "text/vcard; charset=utf-8" },
                create ? std::pair<QByteArray, QByteArray>("If-None-Match", "*")
                       : std::pair<QByteArray, QByteArray>("If-Match", action.etag) });
        if (reply.ok()) {
            record.etag = reply.etag;
            record.fields = action.fields;
            record.name = action.name;
            record.uid = action.uid;
            if (record.etag.isEmpty() || record.etag.startsWith("W/")) {
                // Not guessed: the card is fetched again, and an ETag taken only if the card is
                // the one just written.
                const DavReply again
                    = m_client->send("GET", url, QByteArray(), { { "Accept", "text/vcard" } });
                record.etag
                    = again.ok() && readServerCard(again.body).fields.fields == action.fields.fields
                    ? again.etag
                    : QByteArray();
            }
            return true;
        }
        if (reply.status == 0) {
            m_stopped = true;
            fail(action.name, describe("PUT", url, reply));
            return false;
        }
        if (reply.status != 412 || attempt >= MostWriteAttempts) {
            fail(action.name, describe("PUT", url, reply));
            return false;
        }
        // Changed on the server since it was listed (or a card is there already, as after a
        // create whose answer was lost): fetch it and merge, never overwrite.
        const DavReply fresh
            = m_client->send("GET", url, QByteArray(), { { "Accept", "text/vcard" } });
        if (fresh.status == 404 || fresh.status == 410) {
            action.etag.clear();
            if (action.uid.isEmpty())
                action.uid = cardUid(action.name);
            continue;
        }
        if (!fresh.ok() || fresh.etag.isEmpty()) {
            fail(action.name, describe("GET", url, fresh));
            return false;
        }
        const ServerCard there = readServerCard(fresh.body);
        if (!there.skip.isEmpty()
            || there.fields.name().toCaseFolded() != action.name.toCaseFolded()) {
            fail(action.name,
                QStringLiteral("the card on the server changed while this sync ran "
                               "and is no longer this contact; left as it is"));
            return false;
        }
        const Entry base = create ? Entry() : action.base;
        const Entry merged = mergedFields(base, action.fields, there.fields);
        action.etag = fresh.etag;
        action.uid = there.uid;
        m_cards.insert(action.href, fresh.body);
        if (merged.fields != action.fields.fields) {
            action.fields = merged;
            if (!writeHere(action))
                return false;
            action.kind = Kind::Merged;
        }
        if (merged.fields == there.fields.fields) {
            record = { action.href, fresh.etag, there.uid, action.name, merged };
            return true;
        }
        action.kind = Kind::Merged;
    }
}
