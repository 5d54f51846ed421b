#include "sync_run.h"

#include "card_patch.h"
#include "card_push.h"
#include "card_uid.h"
#include "data_folder.h"
#include "data_paths.h"
#include "dav_client.h"
#include "dav_xml.h"
#include "discovery.h"
#include "entry_batch.h"
#include "entry_file.h"
#include "entry_file_status.h"
#include "failure_of.h"
#include "file_system.h"
#include "password_source.h"
#include "process_lock.h"
#include "pulled_cards.h"
#include "report.h"
#include "server_cards.h"

#include <QFile>
#include <QSet>
#include <QUuid>
#include <future>

namespace {

using Kind = SyncAction::Kind;

// Entries written between two saves of the master list: a sync killed on the way leaves at most
// these few entry files that no list names, and the next sync writes them again.
constexpr int WritesPerListSave = 200;
// How long a second sync of the same folder waits for the first.
constexpr int LockWaitMs = 15 * 60 * 1000;

std::unique_ptr<DavTransport> networkTransport(const SyncWiring::Login &login, QString &failure)
{
    auto client = std::make_unique<DavClient>(login.user, login.password, login.timeoutSeconds);
    if (!login.caFile.isEmpty() && !client->trust(login.caFile)) {
        failure = QStringLiteral("%1 holds no PEM certificate").arg(Report::shown(login.caFile));
        return nullptr;
    }
    return client;
}

const UidSource CardUids
    = { &cardUid, [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); } };

} // namespace

SyncWiring networkWiring() { return { &networkTransport, stdout, stderr }; }

SyncRun::SyncRun(FileSystem &files, const SyncOptions &options, const SyncWiring &wiring)
    : m_files(files)
    , m_options(options)
    , m_wiring(wiring)
    , m_list(files)
{
}

SyncRun::~SyncRun() = default;

void SyncRun::error(const QString &text)
{
    Report::line(m_wiring.err, QStringLiteral("tovrin-cards: ") + text);
}

std::optional<QString> SyncRun::folderProblem(FileSystem &files)
{
    if (std::optional<QString> problem = DataFolder::problem(files))
        return problem;
    if (!SyncState::makeFolder(files))
        return QStringLiteral("the folder for the sync state cannot be made below "
                              "$XDG_STATE_HOME or ~/.local/state");
    return std::nullopt;
}

int SyncRun::run()
{
    if (const std::optional<QString> problem = folderProblem(m_files)) {
        error(*problem);
        return 1;
    }
    ProcessLock lock(m_files, QFile::encodeName(SyncState::lockPath()));
    if (const std::optional<int> status = waitForTheFolder(lock))
        return *status;
    const bool known = m_options.url.isEmpty();
    if (known) {
        if (const std::optional<int> status = takeLastSettings())
            return *status;
    }
    QUrl url;
    if (const std::optional<int> status = checkAddress(url))
        return *status;
    if (const std::optional<int> status = reachServer(url))
        return *status;
    QUrl book = url;
    if (!known) {
        if (const std::optional<int> status = findBook(url, book))
            return *status;
        if (!m_options.dryRun && !saveSettings(book.toString(QUrl::FullyEncoded)))
            return 1;
    }
    return syncWith(book);
}

bool SyncRun::saveSettings(const QString &key)
{
    if (SyncState::saveSettings(m_files,
            { key, m_options.user, m_options.caFile, m_options.passwordCommand, m_syncCollection }))
        return true;
    error(QStringLiteral("the sync settings cannot be written in %1").arg(SyncState::folder()));
    return false;
}

std::optional<int> SyncRun::waitForTheFolder(ProcessLock &lock)
{
    // A second sync of this folder waits for the first; a lock left by a killed sync is free.
    if (lock.lock(0))
        return std::nullopt;
    error(QStringLiteral("waiting for the sync of this folder that is running"));
    if (lock.lock(LockWaitMs))
        return std::nullopt;
    error(QStringLiteral("another sync of this folder has run for too long; try again later"));
    return 1;
}

std::optional<int> SyncRun::takeLastSettings()
{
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
    m_syncCollection = last->syncCollection;
    return std::nullopt;
}

std::optional<int> SyncRun::checkAddress(QUrl &url)
{
    url = QUrl(m_options.url, QUrl::StrictMode);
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
    return std::nullopt;
}

std::optional<int> SyncRun::reachServer(const QUrl &url)
{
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
    QString failure;
    m_transport = m_wiring.transport(
        { m_options.user, password.password, m_options.caFile, m_options.timeoutSeconds }, failure);
    if (!m_transport) {
        error(failure);
        return 1;
    }
    return std::nullopt;
}

std::optional<int> SyncRun::findBook(const QUrl &url, QUrl &book)
{
    const Discovery discovery = discoverAddressBooks(*m_transport, url);
    if (!discovery.failure.isEmpty()) {
        error(discovery.failure);
        return 1;
    }
    if (discovery.books.isEmpty()) {
        error(QStringLiteral("no address book found at %1").arg(url.toDisplayString()));
        return 1;
    }
    if (discovery.books.size() > 1) {
        Report::line(
            m_wiring.out, QStringLiteral("Address books at %1:").arg(url.toDisplayString()));
        for (const AddressBook &found : discovery.books)
            Report::line(m_wiring.out,
                QStringLiteral("  %1  %2")
                    .arg(found.url.toDisplayString(), Report::shown(found.displayName)));
        error(QStringLiteral("say which one: tovrin-cards sync URL"));
        return 2;
    }
    book = discovery.books.front().url;
    m_syncCollection = discovery.books.front().syncCollection;
    return std::nullopt;
}

int SyncRun::syncWith(const QUrl &book)
{
    const QString key = book.toString(QUrl::FullyEncoded);
    StateRecords was = SyncState::readRecords(m_files, key);
    const QString token = was.syncToken;
    SyncState now;
    now.carriedFrom = &was;
    m_book = std::make_unique<BookOperations>(*m_transport, book, m_options.user, m_syncCollection);

    // The server lists its changes while Data is read, on a thread of its own: Qt Network sends
    // a request only while this one waits in its event loop. With nothing changed, the sync then
    // takes little more than the server's answer.
    std::unique_ptr<DavTransport::Pending> listing = m_book->startListing(token);
    std::future<std::optional<Here>> reading
        = std::async(std::launch::async, [this, &was] { return lookHere(was); });
    BookListing listed = m_book->finishListing(*listing, token);
    std::optional<Here> here = reading.get();
    if (!here)
        return 1;
    if (here->stateLost && !token.isEmpty() && listed.failure.isEmpty()) {
        // Changes since a state that cannot be read are no changes to it: the whole book.
        listing = m_book->startListing(QString());
        listed = m_book->finishListing(*listing, QString());
    }
    if (!listed.failure.isEmpty()) {
        error(listed.failure);
        return 1;
    }
    for (const QString &href : listed.ignored)
        error(QStringLiteral("ignored %1: not in the address book %2")
                  .arg(Report::shown(href), book.toDisplayString(QUrl::RemoveUserInfo)));
    now.syncToken = listed.syncToken;

    // Contacts in step on both sides stay as agreed without a plan, and mostly without being
    // made into contacts of either side: a sync's work and memory go with what changed.
    const std::vector<bool> inStep = unchangedOnBothSides(was, here->asAgreed, listed);
    SyncPlanInput input;
    input.here = std::move(here->read);
    input.collectionPath = DavXml::collectionPath(book);
    for (qsizetype i = 0; i < was.records.size(); ++i) {
        if (here->asAgreed[std::size_t(i)] && !inStep[std::size_t(i)])
            input.here.append({ was.name(i), Entry(), QString(), was.records[i].file, i });
    }
    QHash<qsizetype, EntryFileStatus> settled = std::move(here->settled);
    here.reset();
    if (!readThere(std::move(listed), was, inStep, input.there))
        return 1;
    now.carried = setAsideInStep(was, inStep, input);
    now.settled = std::move(settled);
    SyncPlan plan = planSync(input, CardUids);
    // The actions hold what they need of both sides: the rest of every contact goes now.
    input = SyncPlanInput();
    if (refusesEmptying(plan))
        return 1;
    execute(plan, was, now);
    return conclude(was, now, key);
}

std::optional<SyncRun::Here> SyncRun::lookHere(StateRecords &was)
{
    if (m_wiring.readingData)
        m_wiring.readingData();
    Here here;
    here.stateLost = !was.index();
    if (!loadList())
        return std::nullopt;
    readHere(was, here);
    return here;
}

bool SyncRun::loadList()
{
    if (!DataPaths::masterListExists(m_files))
        return true;
    const std::optional<QString> failure
        = failureOf([this] { m_list.load(DataPaths::MasterList); });
    if (failure)
        error(*failure);
    return !failure;
}

void SyncRun::readHere(const StateRecords &was, Here &here)
{
    // An entry file found as it was when both sides last agreed holds what was agreed: it is not
    // read again, and its record is decoded only if the plan needs it.
    here.asAgreed.assign(std::size_t(was.records.size()), false);
    for (qsizetype k = 0; k < m_list.size(); ++k) {
        LocalContact contact;
        contact.name = m_list.name(k);
        if (const qsizetype last = was.withName(contact.name);
            last >= 0 && was.records[last].file) {
            contact.file = entryFileStatus(m_files, contact.name);
            if (contact.file == was.records[last].file) {
                here.asAgreed[std::size_t(last)] = true;
                continue;
            }
        }
        if (const std::optional<QString> failure
            = failureOf([&] { contact.entry = readEntry(m_files, contact.name, contact.file); }))
            contact.problem = QStringLiteral("the entry cannot be read: ") + *failure;
        // A file the last sync wrote itself had no status it could trust then (a first sync
        // writes every entry): holding what was agreed, it is as agreed, and its status now is
        // kept, so that only this sync reads it.
        if (const qsizetype last = was.withName(contact.name); last >= 0 && !was.records[last].file
            && contact.problem.isEmpty() && contact.file
            && was.contact(last).entry.fields == contact.entry.fields) {
            here.asAgreed[std::size_t(last)] = true;
            here.settled.insert(last, *contact.file);
            continue;
        }
        here.read.append(contact);
    }
}

std::vector<bool> SyncRun::unchangedOnBothSides(
    const StateRecords &was, const std::vector<bool> &asAgreedHere, const BookListing &listed)
{
    // Only a record of a card with an ETag and a name its fields give stands for both sides
    // unread.
    std::vector<bool> inStep(asAgreedHere.size(), false);
    for (qsizetype i = 0; i < was.records.size(); ++i) {
        const StateRecords::Record &record = was.records[i];
        inStep[std::size_t(i)]
            = asAgreedHere[std::size_t(i)] && record.hasEtag && record.namedByFields;
    }
    const auto unchangedThere = [&](qsizetype i, const QString &href) {
        if (listed.refused.contains(href))
            return false; // left to the plan, which says so
        if (const auto member = listed.members.constFind(href); member != listed.members.cend())
            return *member == was.etag(i);
        return !listed.complete && !listed.removed.contains(href);
    };
    if (listed.complete) {
        for (qsizetype i = 0; i < was.records.size(); ++i)
            inStep[std::size_t(i)] = inStep[std::size_t(i)] && unchangedThere(i, was.href(i));
        return inStep;
    }
    // Changes only: the few records they name are the ones to look at.
    const auto look = [&](const QString &href) {
        if (const qsizetype i = was.withHref(href); i >= 0)
            inStep[std::size_t(i)] = inStep[std::size_t(i)] && unchangedThere(i, href);
    };
    for (auto at = listed.members.cbegin(); at != listed.members.cend(); ++at)
        look(at.key());
    for (const QString &href : listed.removed)
        look(href);
    for (auto at = listed.refused.cbegin(); at != listed.refused.cend(); ++at)
        look(at.key());
    return inStep;
}

bool SyncRun::readThere(BookListing listing, const StateRecords &was,
    const std::vector<bool> &inStep, QList<RemoteContact> &there)
{
    // What a push may patch: the cards fetched of contacts that Data holds too.
    QSet<QString> keysHere;
    if (!listing.members.isEmpty()) {
        for (qsizetype k = 0; k < m_list.size(); ++k)
            keysHere.insert(m_list.name(k).toCaseFolded());
    }
    // Into an empty Data, with nothing agreed, each card is a new entry: written as it comes.
    if (!m_options.dryRun && was.records.isEmpty() && m_list.size() == 0)
        m_pulled = std::make_unique<PulledCards>(listing.members.size());
    ServerCards read = readServerCards(
        *m_book, std::move(listing), was, inStep, keysHere,
        [this](qsizetype fetched, qsizetype of) {
            error(QStringLiteral("%1 of %2 cards fetched").arg(fetched).arg(of));
        },
        m_pulled ? [this](const RemoteContact &card) { return pullAsFetched(card); }
                 : std::function<bool(const RemoteContact &)>());
    if (!read.failure.isEmpty()) {
        keepPulledSoFar();
        error(read.failure);
        return false;
    }
    there = std::move(read.there);
    takeBackWithdrawn(there);
    m_cards = std::move(read.cards);
    m_unread = std::move(read.unread);
    return true;
}

bool SyncRun::refusesEmptying(const SyncPlan &plan)
{
    if (m_options.allowEmptied)
        return false;
    if (plan.emptiedHere > 0)
        error(QStringLiteral("Data holds no entry any more, so this sync would delete %1 "
                             "cards on the server; refused. If that is meant, run it with "
                             "--allow-emptied.")
                  .arg(plan.emptiedHere));
    else if (plan.emptiedThere > 0)
        error(QStringLiteral("the address book holds no card any more, so this sync would "
                             "delete %1 entries here; refused. If that is meant, run it with "
                             "--allow-emptied.")
                  .arg(plan.emptiedThere));
    return plan.emptiedHere > 0 || plan.emptiedThere > 0;
}

namespace {

// Whether `now` is the state `was` loaded, every record carried as it was: its file holds it.
bool asLoaded(const StateRecords &was, const SyncState &now)
{
    return now.syncToken == was.syncToken && now.contacts.isEmpty() && now.settled.isEmpty()
        && was.current() && now.carried.size() == was.records.size();
}

} // namespace

int SyncRun::conclude(const StateRecords &was, SyncState &now, const QString &key)
{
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
        // The token moves on only when every change it covers has been taken. A card made in
        // this sync came after the token: a server may leave its later deletion out of the
        // changes since (RFC 6578 reports only members the token's state had, as Xandikos does),
        // so the next sync lists the whole book once.
        if (m_failed)
            now.syncToken = was.syncToken;
        if (m_madeThere)
            now.syncToken.clear();
        // A state as it was loaded is not written again: the file holds it.
        if (!m_unplaced && !asLoaded(was, now) && !now.save(m_files, key)) {
            error(
                QStringLiteral("the sync state cannot be written in %1").arg(SyncState::folder()));
            m_failed = true;
        }
        if (!m_failed && !saveSettings(key))
            m_failed = true;
    }
    Report::line(m_wiring.out, summary);
    return m_failed ? 1 : 0;
}

void SyncRun::say(const QString &verb, const EntryName &name)
{
    Report::line(m_wiring.out, verb + u' ' + Report::shown(name));
    ++m_counts[verb];
}

void SyncRun::fail(const EntryName &name, const QString &message)
{
    Report::line(m_wiring.out, QStringLiteral("failed %1: %2").arg(Report::shown(name), message));
    ++m_counts[QStringLiteral("failed")];
    m_failed = true;
}

bool SyncRun::writeHere(const SyncAction &action)
{
    const Written written = addWrite(action.entry);
    if (!written.failure.isEmpty())
        fail(action.name, written.failure);
    return written.written;
}

SyncRun::Written SyncRun::addWrite(const Entry &entry)
{
    if (!m_batch) {
        // What killed syncs and imports left goes first; a sync that writes nothing lists nothing.
        EntryBatch::removeLeftTemporaries(m_files);
        m_batch = std::make_unique<EntryBatch>(m_files);
    }
    if (const std::optional<QString> failure
        = failureOf([&] { m_batch->add(entry, EntryBatch::Write::Replace); }))
        return { false, *failure };
    if (m_batch->size() >= WritesPerListSave) {
        placeWrites();
        if (const std::optional<QString> failure
            = failureOf([this] { m_list.save(DataPaths::MasterList); }))
            return { true, *failure };
    }
    return { true, QString() };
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

void SyncRun::fetchCardsToPatch(const SyncPlan &plan)
{
    QStringList missing;
    for (const SyncAction &action : plan.actions) {
        if (action.pushThere && !action.etag.isEmpty() && !m_cards.contains(action.href))
            missing.append(action.href);
    }
    if (m_options.dryRun || missing.isEmpty())
        return;
    // A card the server does not give is not patched: its push fails. One gone meanwhile is
    // made again by the push.
    const QString failure = m_book->fetch(
        missing,
        [this](const QString &path, const QByteArray &, const QByteArray &card) {
            m_cards.insert(path, card);
        },
        [this](const QString &path, const QString &why) { m_unpatchable.insert(path, why); });
    if (!failure.isEmpty()) {
        error(failure);
        m_stopped = m_failed = true;
    }
}

void SyncRun::execute(SyncPlan &plan, const StateRecords &was, SyncState &now)
{
    fetchCardsToPatch(plan);

    QList<EntryName> deleteHere;
    int done = 0;
    for (SyncAction &action : plan.actions) {
        sayPulledBefore(action.href, done);
        if (action.kind != Kind::InStep && ++done % 1000 == 0)
            error(QStringLiteral("%1 changes made").arg(done));
        SyncedContact record { action.href, action.etag, action.uid, action.name, action.entry,
            action.file };
        const Agreed outcome = m_stopped ? Agreed::AsBefore : apply(action, record, deleteHere);
        if (outcome == Agreed::Now)
            now.contacts.append(record);
        else if (const qsizetype last
                 = outcome == Agreed::AsBefore ? was.withHref(action.href) : -1;
                 last >= 0)
            now.contacts.append(was.contact(last));
    }
    sayPulledBefore(QString(), done);
    now.pulled = m_pulled.get();
    if (!m_options.dryRun)
        placeWrites();
    if (!m_options.dryRun && (!deleteHere.isEmpty() || m_listChanged))
        deleteHereNow(deleteHere);
    // The batch's lock file goes when the batch does; one the disk keeps is said, not failed.
    m_batch.reset();
    for (const QString &line : DataFolder::locksLeft(m_files))
        error(line);
    reportUnread();
}

void SyncRun::reportUnread()
{
    for (auto at = m_unread.cbegin(); at != m_unread.cend(); ++at)
        fail(at.key(), at.value());
}

SyncRun::Agreed SyncRun::apply(
    SyncAction &action, SyncedContact &record, QList<EntryName> &deleteHere)
{
    switch (action.kind) {
    case Kind::Gone:
        return Agreed::No;
    case Kind::LeftAlone:
        Report::line(m_wiring.out,
            QStringLiteral("left alone %1: %2")
                .arg(Report::shown(action.name.isEmpty() ? action.href : action.name),
                    action.reason));
        ++m_counts[QStringLiteral("left alone")];
        m_failed = m_failed || action.failed;
        return Agreed::AsBefore;
    case Kind::InStep:
        return m_options.dryRun ? Agreed::No : Agreed::Now;
    case Kind::DeletedHere:
        say(QStringLiteral("deleted here"), action.name);
        if (!m_options.dryRun)
            deleteHere.append(action.name);
        return Agreed::No;
    case Kind::DeletedThere:
        return deleteThere(action, record);
    case Kind::Pulled:
    case Kind::Pushed:
    case Kind::Merged:
        break;
    }
    return write(action, record, deleteHere);
}

SyncRun::Agreed SyncRun::deleteThere(const SyncAction &action, SyncedContact &record)
{
    if (m_options.dryRun) {
        say(QStringLiteral("deleted there"), action.name);
        return Agreed::No;
    }
    const DavReply reply = m_book->remove(action.href, action.etag);
    if (reply.ok() || reply.status == 404 || reply.status == 410) {
        say(QStringLiteral("deleted there"), action.name);
        return Agreed::No;
    }
    if (reply.status == 412)
        return pullInstead(action, record);
    if (reply.status == 0)
        m_stopped = true;
    fail(action.name, describe("DELETE", m_book->urlOf(action.href), reply));
    return Agreed::AsBefore;
}

SyncRun::Agreed SyncRun::pullInstead(const SyncAction &action, SyncedContact &record)
{
    // Changed on the server since it was listed: an edit beats a deletion, so the card comes
    // back here.
    const DavReply fresh = m_book->get(action.href);
    if (!fresh.ok()) {
        fail(action.name, describe("GET", m_book->urlOf(action.href), fresh));
        return Agreed::AsBefore;
    }
    const ServerCard card = readServerCard(fresh.body);
    SyncAction pull = action;
    pull.entry = card.entry;
    pull.name = card.entry.name();
    const QString problem = card.skip.isEmpty() ? nameProblem(card.entry) : card.skip;
    if (problem.isEmpty() && !writeHere(pull))
        return Agreed::AsBefore;
    if (!problem.isEmpty()) {
        fail(action.name, QStringLiteral("changed on the server, and left alone: ") + problem);
        return Agreed::AsBefore;
    }
    say(QStringLiteral("pulled"), pull.name);
    record = { action.href, fresh.etag(), card.uid, pull.name, card.entry };
    return Agreed::Now;
}

SyncRun::Agreed SyncRun::write(
    SyncAction &action, SyncedContact &record, QList<EntryName> &deleteHere)
{
    const QString verb = action.kind == Kind::Pulled ? QStringLiteral("pulled")
        : action.kind == Kind::Pushed                ? QStringLiteral("pushed")
                                                     : QStringLiteral("merged");
    if (m_options.dryRun) {
        say(verb, action.name);
        if (!action.renamedFrom.isEmpty())
            say(QStringLiteral("deleted here"), action.renamedFrom);
        return Agreed::No;
    }
    if (action.pushThere && action.etag.isEmpty() && !m_unread.isEmpty()) {
        Report::line(m_wiring.out,
            QStringLiteral("left alone %1: its card is made once every card of the server "
                           "could be read")
                .arg(Report::shown(action.name)));
        ++m_counts[QStringLiteral("left alone")];
        return Agreed::AsBefore;
    }
    if (action.pushThere && m_unpatchable.contains(action.href)) {
        fail(action.name, m_unpatchable.value(action.href));
        return Agreed::AsBefore;
    }
    if (action.writeHere && !writeHere(action))
        return Agreed::AsBefore;
    if (action.pushThere && !push(action, record))
        return Agreed::AsBefore;
    // A refused write that was merged makes a push a merge.
    say(action.kind == Kind::Merged ? QStringLiteral("merged") : verb, action.name);
    if (!action.renamedFrom.isEmpty()) {
        say(QStringLiteral("deleted here"), action.renamedFrom);
        deleteHere.append(action.renamedFrom);
    }
    return Agreed::Now;
}

bool SyncRun::push(SyncAction &action, SyncedContact &record)
{
    m_madeThere = m_madeThere || action.etag.isEmpty();
    const PushResult result = pushCard(*m_book, action, record, m_cards,
        [this](const SyncAction &merged) { return writeHere(merged); });
    switch (result.outcome) {
    case PushResult::Outcome::Written:
        return true;
    case PushResult::Outcome::Unreachable:
        m_stopped = true;
        break;
    case PushResult::Outcome::Failed:
        break;
    case PushResult::Outcome::NotWrittenHere:
        return false;
    }
    fail(action.name, result.failure);
    return false;
}

void SyncRun::deleteHereNow(const QList<EntryName> &names)
{
    // Names leave the list before their files go, so that a sync killed between the two leaves
    // a file no list names rather than a name without a file.
    for (const EntryName &name : names) {
        const qsizetype index = m_list.indexOf(name);
        if (index >= 0)
            m_list.removeAt(index);
    }
    if (const std::optional<QString> failure
        = failureOf([this] { m_list.save(DataPaths::MasterList); })) {
        error(*failure);
        m_failed = true;
        return;
    }
    for (const EntryName &name : names)
        deleteEntry(m_files, name);
}
