#include "sync_watch.h"

#include "agreed_here.h"
#include "dav_client.h"
#include "password_source.h"
#include "process_lock.h"
#include "report.h"

#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

namespace {

using Outcome = WatchBackoff::Outcome;

// Past this many changed entries a sync costs little more than looking at them.
constexpr qsizetype MostChangesKept = 256;

// A stream that holds what a sync writes to it, to be passed on or dropped when the sync is done.
class HeldStream
{
public:
    explicit HeldStream(std::FILE *passTo)
        : m_to(passTo)
        , m_stream(open_memstream(&m_data, &m_size))
    {
    }
    ~HeldStream()
    {
        close();
        std::free(m_data);
    }
    HeldStream(const HeldStream &) = delete;
    HeldStream &operator=(const HeldStream &) = delete;

    // Where there is no memory to hold it, the text goes straight on.
    std::FILE *stream() const { return m_stream ? m_stream : m_to; }
    void passOn()
    {
        close();
        if (m_size > 0) {
            std::fwrite(m_data, 1, m_size, m_to);
            std::fflush(m_to);
        }
    }

private:
    void close()
    {
        if (m_stream)
            std::fclose(m_stream);
        m_stream = nullptr;
    }

    std::FILE *m_to;
    char *m_data = nullptr;
    std::size_t m_size = 0;
    std::FILE *m_stream;
};

QString awayLine(const ServerAnswers &answers)
{
    const QString cause = answers.outcome() == Outcome::Refused
        ? QStringLiteral("refuses the login")
        : answers.outcome() == Outcome::ServerError ? QStringLiteral("fails")
                                                    : QStringLiteral("cannot be reached");
    return QStringLiteral("the server %1 (%2); trying again in %3 s, then less and less often")
        .arg(cause, answers.firstProblem)
        .arg(std::chrono::duration_cast<std::chrono::seconds>(WatchBackoff::First).count());
}

} // namespace

struct SyncWatch::Loop
{
    Loop(int folder, int stop)
        : folder(folder, QSocketNotifier::Read)
        , stop(stop, QSocketNotifier::Read)
    {
        gather.setSingleShot(true);
        next.setSingleShot(true);
    }
    // While a sync runs, its requests turn the event loop: nothing of the watch's may run then.
    void pause()
    {
        folder.setEnabled(false);
        stop.setEnabled(false);
        gather.stop();
        next.stop();
    }
    void resume()
    {
        folder.setEnabled(true);
        stop.setEnabled(true);
    }

    QEventLoop events;
    QTimer gather; // from the first change told of to the sync that sends it
    QTimer next; // the next question, or the next attempt after a failure
    QSocketNotifier folder;
    QSocketNotifier stop;
};

SyncWatch::SyncWatch(
    FileSystem &files, const SyncOptions &options, int intervalSeconds, const SyncWiring &wiring)
    : m_files(files)
    , m_options(options)
    , m_interval(std::chrono::seconds(intervalSeconds))
    , m_wiring(wiring)
    , m_stop(files)
{
}

SyncWatch::~SyncWatch() = default;

void SyncWatch::error(const QString &text)
{
    Report::line(m_wiring.err, QStringLiteral("tovrin-cards: ") + text);
}

int SyncWatch::run()
{
    if (const std::optional<QString> problem = SyncRun::folderProblem(m_files)) {
        error(*problem);
        return 1;
    }
    ProcessLock watching(
        m_files, QFile::encodeName(SyncState::lockPath() + QStringLiteral(".watch")));
    if (!watching.lock(0)) {
        error(QStringLiteral("a watcher of this folder is running already"));
        return 1;
    }
    // Watched before the first sync looks at Data, so that no change after that look goes unseen.
    m_watch = std::make_unique<FolderWatch>(m_files);
    if (!m_stop.isTaken() || !m_watch->isWatching()) {
        error(QStringLiteral("Data cannot be watched for changes here"));
        return 1;
    }
    m_settings = SyncState::lastSettings(m_files);
    Loop loop(m_watch->descriptor(), m_stop.descriptor());
    m_loop = &loop;
    start(loop);
    // What was changed on either side while no watcher ran.
    m_unsent = true;
    attempt();
    if (!m_ending)
        loop.events.exec();
    m_loop = nullptr;
    return m_status;
}

void SyncWatch::start(Loop &loop)
{
    QObject::connect(&loop.folder, &QSocketNotifier::activated, [this] { folderChanged(); });
    QObject::connect(&loop.stop, &QSocketNotifier::activated, [this] {
        m_stop.requested();
        m_ending = true;
        m_loop->events.quit();
    });
    QObject::connect(&loop.gather, &QTimer::timeout, [this] { attempt(); });
    QObject::connect(&loop.next, &QTimer::timeout, [this] { attempt(); });
}

void SyncWatch::folderChanged()
{
    gatherChanges();
    if (m_changes.folderGone) {
        carryOn(1);
        return;
    }
    // While the server is away, a change waits for the next attempt: it asks nothing of its own.
    if (m_changes.any() && !m_backoff.failing() && !m_loop->gather.isActive())
        m_loop->gather.start(Gathering);
}

void SyncWatch::gatherChanges()
{
    const FolderWatch::Changes told = m_watch->take();
    m_changes.masterList = m_changes.masterList || told.masterList;
    m_changes.lost = m_changes.lost || told.lost;
    m_changes.folderGone = m_changes.folderGone || told.folderGone;
    for (const EntryName &name : told.entries) {
        if (m_changes.entries.size() >= MostChangesKept) {
            m_changes.lost = true; // too many to look at one by one: a sync looks at them all
            break;
        }
        if (!m_changes.entries.contains(name))
            m_changes.entries.append(name);
    }
}

bool SyncWatch::settleChanges()
{
    gatherChanges();
    const FolderWatch::Changes changes = std::exchange(m_changes, FolderWatch::Changes());
    if (changes.folderGone) {
        error(QStringLiteral("Data was deleted or moved away; the watch ends"));
        m_status = 1;
        m_ending = true;
        return false;
    }
    if (!changes.any() || m_unsent
        || holdsWhatWasAgreed(m_files, changes, m_settings ? m_settings->url : QString()))
        return false;
    m_unsent = true;
    return true;
}

void SyncWatch::attempt()
{
    m_loop->pause();
    settleChanges();
    int status = 0;
    if (!m_ending) {
        QString mark;
        const bool syncing = m_unsent || !m_settings || bookChanged(mark).value_or(false);
        if (syncing) {
            status = syncOnce();
            if (status == 0)
                m_mark = mark;
        }
    }
    carryOn(status);
}

std::optional<bool> SyncWatch::bookChanged(QString &mark)
{
    const QUrl book(m_settings->url);
    if (!m_question) {
        // Where no question can be asked, a sync says why.
        const PasswordSource password
            = findPassword(m_files, book.host(), m_settings->user, m_settings->passwordCommand);
        if (!password.user.isEmpty()
            && (password.password.isEmpty() || !DavClient::mayCarryPassword(book)))
            return true;
        QString failure;
        std::unique_ptr<DavTransport> made = m_wiring.transport(
            { password.user, password.password, m_settings->caFile, m_options.timeoutSeconds },
            failure);
        if (!made)
            return true;
        m_question = std::make_unique<ObservedTransport>(std::move(made), m_questionAnswers);
    }
    m_questionAnswers = ServerAnswers();
    const BookOperations::ChangeMark asked
        = BookOperations(*m_question, book, m_settings->user).changeMark();
    const ServerAnswers answers = m_questionAnswers;
    takeOutcome(answers);
    if (answers.outcome() != Outcome::Reached) {
        m_question.reset();
        return std::nullopt;
    }
    mark = asked.mark;
    // A book that keeps no mark, or whose answer cannot be read, is synced each interval.
    return !asked.failure.isEmpty() || mark.isEmpty() || mark != m_mark;
}

int SyncWatch::syncOnce()
{
    ServerAnswers answers;
    HeldStream out(m_wiring.out), err(m_wiring.err);
    SyncWiring wiring = m_wiring;
    wiring.out = out.stream();
    wiring.err = err.stream();
    wiring.transport
        = [&](const SyncWiring::Login &login, QString &failure) -> std::unique_ptr<DavTransport> {
        std::unique_ptr<DavTransport> made = m_wiring.transport(login, failure);
        if (!made)
            return made;
        return std::make_unique<ObservedTransport>(std::move(made), answers);
    };
    const int status = SyncRun(m_files, m_options, wiring).run();
    // An attempt that fails as the one before it did has nothing new to say.
    if (!m_backoff.failing() || answers.outcome() == Outcome::Reached) {
        out.passOn();
        err.passOn();
    }
    takeOutcome(answers);
    if (status == 2) {
        m_status = 2;
        m_ending = true;
    } else if (status == 0) {
        m_unsent = false;
        m_settings = SyncState::lastSettings(m_files);
        // From now on the book this sync found, with no discovery again.
        m_options.url.clear();
    }
    return status;
}

void SyncWatch::takeOutcome(const ServerAnswers &answers)
{
    switch (m_backoff.note(answers.outcome())) {
    case WatchBackoff::Change::WentAway:
        error(awayLine(answers));
        break;
    case WatchBackoff::Change::CameBack:
        error(QStringLiteral("the server answers again"));
        break;
    case WatchBackoff::Change::None:
        break;
    }
}

void SyncWatch::carryOn(int status)
{
    // What the kernel told of while the sync ran: its own writes start nothing, a change that
    // came meanwhile starts another sync, once this one has gone well.
    const bool newChanges = settleChanges();
    if (m_stop.requested())
        m_ending = true;
    if (m_ending) {
        m_loop->events.quit();
        return;
    }
    m_loop->resume();
    m_loop->next.start(m_backoff.failing() ? m_backoff.wait() : m_interval);
    if (newChanges && status == 0 && !m_backoff.failing())
        m_loop->gather.start(Gathering);
}
