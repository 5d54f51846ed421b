/*
 * Answers GNOME Shell's search calls by passing them to the shared ContactSearch. The ids a search
 * returns come back in later calls, to be narrowed, described or activated, and nothing is
 * remembered here between calls. Each slot restarts the idle wait before its work.
 */
#include "gnome_search_provider.h"

#include "contact_search.h"
#include "idle_exit.h"

#include <QDBusMetaType>

GnomeSearchProvider::GnomeSearchProvider(QObject *object, ContactSearch &search, IdleExit &idle)
    : QDBusAbstractAdaptor(object)
    , m_search(search)
    , m_idle(idle)
{
}

void GnomeSearchProvider::registerTypes() { qDBusRegisterMetaType<QList<QVariantMap>>(); }

QStringList GnomeSearchProvider::GetInitialResultSet(const QStringList &terms)
{
    m_idle.called();
    return m_search.resultsFor(terms);
}

QStringList GnomeSearchProvider::GetSubsearchResultSet(
    const QStringList &previousResults, const QStringList &terms)
{
    m_idle.called();
    return m_search.narrowed(previousResults, terms);
}

QList<QVariantMap> GnomeSearchProvider::GetResultMetas(const QStringList &identifiers)
{
    m_idle.called();
    QList<QVariantMap> metas;
    // An id that names no listed contact is left out, so the answer can be shorter than
    // `identifiers`; each map carries its own id to tell which it describes.
    for (const ContactSearch::Meta &meta : m_search.metasOf(identifiers)) {
        // "gicon" is a GIcon as text: a themed icon's is its name.
        metas.append(
            QVariantMap { { QStringLiteral("id"), meta.id }, { QStringLiteral("name"), meta.name },
                { QStringLiteral("description"), meta.description },
                { QStringLiteral("gicon"), QStringLiteral("tovrin") } });
    }
    return metas;
}

void GnomeSearchProvider::ActivateResult(const QString &identifier, const QStringList &, uint)
{
    m_idle.called();
    m_search.activate(identifier);
}

void GnomeSearchProvider::LaunchSearch(const QStringList &, uint)
{
    m_idle.called();
    m_search.launch();
}
