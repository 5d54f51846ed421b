#include "current_contacts.h"

#include "cached_lookup.h"
#include "contact_match.h"
#include "failure_of.h"
#include "folder_watch.h"

namespace {

// How long the news of a change is gathered before it is heeded: a Save's entry file and master
// list come a moment apart.
constexpr int GatheringMs = 20;

} // namespace

CurrentContacts::CurrentContacts(FileSystem &files)
    : m_files(files)
    , m_index(files)
{
    m_gathering.setSingleShot(true);
    m_gathering.setInterval(GatheringMs);
    QObject::connect(&m_gathering, &QTimer::timeout, [this] { heedNews(); });
}

CurrentContacts::~CurrentContacts() = default;

bool CurrentContacts::refreshed()
{
    const std::optional<QString> failure = failureOf([this] { takeNews(); });
    // The news taken was not all heeded: the next call looks at everything.
    if (failure)
        m_watch.reset();
    followNews();
    return !failure;
}

void CurrentContacts::followNews()
{
    const int descriptor = m_watch ? m_watch->descriptor() : -1;
    if (m_news && m_news->socket() == descriptor)
        return;
    m_news.reset();
    if (descriptor < 0)
        return;
    m_news = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    QObject::connect(m_news.get(), &QSocketNotifier::activated, [this] {
        m_news->setEnabled(false);
        m_gathering.start();
    });
}

void CurrentContacts::heedNews()
{
    if (refreshed())
        matching({});
    if (m_news)
        m_news->setEnabled(true);
}

void CurrentContacts::takeNews()
{
    if (m_watch) {
        const FolderWatch::Changes told = m_watch->take();
        // Asked after the news is taken, so that a Data made anew before that is never missed.
        const bool watchesData = !told.folderGone && m_watch->watchesData();
        if (watchesData && !told.lost) {
            m_index.refreshTold(told.entries, told.masterList);
            return;
        }
        if (!watchesData)
            m_watch.reset();
    }
    // Watched before the files are looked at, so that no change after the look goes untold.
    if (!m_watch) {
        m_watch = std::make_unique<FolderWatch>(m_files);
        if (!m_watch->isWatching())
            m_watch.reset();
    }
    // The first look starts from the cache `tovrin-cards query` keeps, so that the call that
    // starts the service need not read every entry file.
    const bool first = !m_loaded;
    m_loaded = true;
    if (first)
        refreshThroughCache(m_files, m_index);
    else
        m_index.refresh();
}

std::vector<qsizetype> CurrentContacts::matching(const QStringList &words)
{
    // No words: only the matching text made current.
    if (m_runGeneration != m_index.generation()) {
        m_run = FoldedRun(m_index.contacts());
        m_runGeneration = m_index.generation();
    }
    if (words.isEmpty())
        return {};
    if (std::optional<std::vector<qsizetype>> found = m_run.matching(words))
        return std::move(*found);
    return matchingContacts(m_index.contacts(), words);
}
