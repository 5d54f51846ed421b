#include "current_contacts.h"

#include "cached_lookup.h"
#include "contact_match.h"
#include "failure_of.h"
#include "folder_watch.h"

CurrentContacts::CurrentContacts(FileSystem &files)
    : m_files(files)
    , m_index(files)
{
}

CurrentContacts::~CurrentContacts() = default;

bool CurrentContacts::refreshed()
{
    const std::optional<QString> failure = failureOf([this] { takeNews(); });
    // The news taken was not all heeded: the next call looks at everything.
    if (failure)
        m_watch.reset();
    return !failure;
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
    if (m_runGeneration != m_index.generation()) {
        m_run = FoldedRun(m_index.contacts());
        m_runGeneration = m_index.generation();
    }
    if (std::optional<std::vector<qsizetype>> found = m_run.matching(words))
        return std::move(*found);
    return matchingContacts(m_index.contacts(), words);
}
