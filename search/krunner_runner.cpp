/*
 * Serves KRunner's D-Bus calls from the shared ContactSearch and marshals the structs they carry.
 * A query is turned into ids, the ids into metas and the metas into ranked matches; a match's id
 * comes back in Run to show that contact. Each slot restarts the idle wait first.
 */
#include "krunner_runner.h"

#include "contact_search.h"
#include "idle_exit.h"

#include <QDBusMetaType>

namespace {

// KRunner's QueryMatch::PossibleMatch: found by words, not the one exact answer.
constexpr int PossibleMatch = 30;

} // namespace

// The fields go out in the order of the signature, sssida{sv}; the reading operator must keep the
// same order.
QDBusArgument &operator<<(QDBusArgument &argument, const RemoteMatch &match)
{
    argument.beginStructure();
    argument << match.id << match.text << match.iconName << match.type << match.relevance
             << match.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, RemoteMatch &match)
{
    argument.beginStructure();
    argument >> match.id >> match.text >> match.iconName >> match.type >> match.relevance
        >> match.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const RemoteAction &action)
{
    argument.beginStructure();
    argument << action.id << action.text << action.iconName;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, RemoteAction &action)
{
    argument.beginStructure();
    argument >> action.id >> action.text >> action.iconName;
    argument.endStructure();
    return argument;
}

KRunnerRunner::KRunnerRunner(QObject *object, ContactSearch &search, IdleExit &idle)
    : QDBusAbstractAdaptor(object)
    , m_search(search)
    , m_idle(idle)
{
}

void KRunnerRunner::registerTypes()
{
    qDBusRegisterMetaType<RemoteMatch>();
    qDBusRegisterMetaType<RemoteMatches>();
    qDBusRegisterMetaType<RemoteAction>();
    qDBusRegisterMetaType<RemoteActions>();
}

RemoteActions KRunnerRunner::Actions()
{
    m_idle.called();
    // No actions are offered, so Run ignores its action id.
    return {};
}

RemoteMatches KRunnerRunner::Match(const QString &query)
{
    m_idle.called();
    const QStringList ids = m_search.resultsFor({ query });
    RemoteMatches matches;
    const std::vector<ContactSearch::Meta> metas = m_search.metasOf(ids);
    // Four matches get 1.0, 0.875, 0.75 and 0.625: the first has 1.0 and the last stays above 0.5.
    // Without matches the loop does not run, so nothing is divided by zero.
    for (std::size_t i = 0; i < metas.size(); ++i) {
        // Falling with the place in the answer, so that KRunner keeps its order.
        const double relevance = 1.0 - 0.5 * double(i) / double(metas.size());
        matches.append(
            RemoteMatch { metas[i].id, metas[i].name, QStringLiteral("tovrin"), PossibleMatch,
                relevance, QVariantMap { { QStringLiteral("subtext"), metas[i].description } } });
    }
    return matches;
}

void KRunnerRunner::Run(const QString &matchId, const QString &)
{
    m_idle.called();
    m_search.activate(matchId);
}

// No match session is kept, so there is nothing to release.
void KRunnerRunner::Teardown() { m_idle.called(); }
