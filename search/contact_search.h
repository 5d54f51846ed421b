#pragma once

#include "current_contacts.h"
#include "query_request.h"

#include <QString>
#include <QStringList>
#include <vector>

class FileSystem;

// The desktop's search over the contacts of Data in the working folder: the same matching as
// `tovrin-cards query`, each contact named to the desktop by a result id, and a chosen one shown
// by starting Tovrin through its menu launcher.
//
// A result id is the entry's name; a name that is not UTF-8, which a D-Bus string cannot carry,
// is "x:" and its bytes in hex (no name may hold a colon). An id from a caller reaches nothing
// but a listed name that is an allowed file name, and nothing but the launcher is started.
class ContactSearch
{
public:
    // Reads Data through `files`, which must outlive it; starts Tovrin by the launcher at
    // `launcher`.
    ContactSearch(FileSystem &files, const QString &launcher);

    // The ids of the contacts matching the terms (split and folded as a query's words), brought
    // up to date with Data first.
    QStringList resultsFor(const QStringList &terms);
    // The same among `previous` only, as a search narrowed by typing more.
    QStringList narrowed(const QStringList &previous, const QStringList &terms);

    struct Meta
    {
        QString id;
        // The name as listed, its bytes that are not UTF-8 shown as U+FFFD.
        QString name;
        // The phone and the e-mail address, those that are not empty.
        QString description;
    };
    // The metas of the ids that name a listed contact, in the order asked, as the last search
    // found them (a service started again by this call looks first).
    std::vector<Meta> metasOf(const QStringList &ids);

    // Starts Tovrin with the contact of `id` shown; false, starting nothing, for an id that names
    // no listed contact.
    bool activate(const QString &id);
    // What `tovrin-cards query` prints for `request`, and whether a contact matched, brought up
    // to date with Data first; none when Data is not there or cannot be read.
    std::optional<std::pair<QByteArray, bool>> queryAnswer(const QueryRequest &request);

    // Starts Tovrin with no contact shown.
    bool launch();

private:
    // The listed contact an id names, or none.
    const Contact *contactOf(const QString &id) const;

    FileSystem &m_files;
    QString m_launcher;
    CurrentContacts m_contacts;
};

// The id of a contact's name.
QString resultId(const EntryName &name);
