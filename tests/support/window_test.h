#pragma once

#include <QByteArray>
#include <QTest>
#include <QWidget>

// The child of `window` with the given object name, failing the test when there is none.
template <typename T = QWidget> T *child(const QWidget &window, const char *name)
{
    T *found = window.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no control named %s", name);
    return found;
}

// The entry file of a contact in the order of its lines, each ended by CR LF.
inline QByteArray entryBytes(const QList<QByteArray> &lines)
{
    QByteArray bytes;
    for (const QByteArray &line : lines)
        bytes += line + "\r\n";
    return bytes;
}
