#pragma once

#include <QString>
#include <optional>

// Where the password for the server comes from, in this order: the first line that
// `--password-command` prints, or all it prints when that has no line break (run directly, without
// a shell: its words are split and quoted as a shell would, but nothing is expanded, so
// `secret-tool lookup service tovrin` or `pass show 'dav/alice'` work and nothing else is run),
// else $TOVRIN_DAV_PASSWORD, else the entry for the host in ~/.netrc. The password is held in
// memory only: never printed, logged or stored.
struct PasswordSource
{
    QString user; // may be filled from ~/.netrc when empty
    QString password;
    QString failure; // why there is none: a command that failed, nothing found
};

class FileSystem;

PasswordSource findPassword(
    FileSystem &files, const QString &host, const QString &user, const QString &command);
