#pragma once

#include <QByteArrayList>

// The bytes of an entry file of these fields in their order: eleven lines, each ended by CR LF,
// those not given empty.
inline QByteArray fileOfFields(const QByteArrayList &fields)
{
    QByteArray bytes;
    for (int k = 0; k < 11; ++k)
        bytes += fields.value(k) + "\r\n";
    return bytes;
}
