#pragma once

#include <QList>
#include <QString>
#include <QUrl>

class DavTransport;

struct AddressBook
{
    QUrl url;
    QString displayName;
    // False when the book's supported-report-set lacks sync-collection (RFC 6578 section 3): it
    // is then listed by PROPFIND at once.
    bool syncCollection = true;
};

struct Discovery
{
    QList<AddressBook> books;
    QString failure; // why none could be looked for (a refused login, no answer); empty if looked
};

// The address books at `start`: `start` itself when it is one, else those of the user found as
// the server's address leads to them: its own current-user-principal, else /.well-known/carddav;
// the principal's addressbook-home-set; the collections there whose resource type is an
// address book. DNS SRV records are not looked at: the user gives the server's address.
Discovery discoverAddressBooks(DavTransport &transport, const QUrl &start);
