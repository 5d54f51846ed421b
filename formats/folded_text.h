#pragma once

#include <QString>
#include <QStringView>

// A text as a person compares it when looking for someone: letter case and accents ignored
// ("José" and "JOSE", "Müller" and "muller" fold to the same text). One folding for every
// comparison of that kind (the duplicates rule, look-ups), so that they always agree.
// Compatibility decomposition also folds full-width letters and ligatures ("ﬁ" to "fi"). A
// character that stands for a byte that is not UTF-8 is kept as it is.
QString foldedText(QStringView text);
