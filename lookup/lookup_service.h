#pragma once

#include <QByteArray>
#include <QString>

// The desktop's search service (tovrin-search-provider), which also answers the queries of the
// folder it serves from the contacts it holds in memory: see RunningLookup.
namespace LookupService {

// Its name on the session bus, and its object's path.
extern const QString BusName;
extern const QString ObjectPath;

// The folder it serves: ~/Tovrin, the menu entry's.
QByteArray servedFolder();

// Asks the session bus to start the service, without waiting for it, when it serves the folder
// at `canonicalPath`: a query answered without it brings it up for the queries that follow. Does
// nothing where there is no session bus, or for another folder.
void startFor(const QString &canonicalPath);

} // namespace LookupService
