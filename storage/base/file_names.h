#pragma once

#include <QStringView>

// The rules for the names of files, the same on every platform: which names may be one file's,
// and when two names are the same file.
namespace FileNames {

// Whether `name` may be used as one file name: none of \ / : * ? " < > | and no control character.
bool isAllowedName(QStringView name);

// Whether two file names name the same file: equal once letter case is ignored, by Unicode's
// simple case folding of every code point, as QString::compare with Qt::CaseInsensitive does.
// Nothing else is folded: other normalisations, spaces and invisible characters count.
bool isSameFileName(QStringView a, QStringView b);

// A hash of a name under that rule: names that are the same file have the same fingerprint.
quint64 fileNameFingerprint(QStringView name);

} // namespace FileNames
