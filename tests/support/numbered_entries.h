#pragma once

#include "window_test.h"
#include "working_folder.h"

// `count` entries named Name<i>-Entry, listed in that order, with their number in most fields and
// notes of two lines.
inline void writeNumberedEntries(int count)
{
    QByteArray list;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        list += "Name" + n + "-Entry\r\n";
        WorkingFolder::write("Data/Name" + n + "-Entry.dat",
            entryBytes({ "Entry", "Name" + n, "A1 " + n, "A2 " + n, "City " + n, "ST", "Zip " + n,
                "Phone " + n, "Fax " + n, "Mail " + n, "Note " + n, "second line" }));
    }
    WorkingFolder::write("Data/masterlist.tvx", list);
}
