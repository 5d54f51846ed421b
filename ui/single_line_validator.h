#pragma once

#include <QValidator>

// Keeps a single-line field free of line breaks and NULs (see keepFirstLineOfInsertion). A line
// edit validates its text after every change, whichever way it came: typing, a paste from the
// clipboard or the primary selection, a drop, an input method's commit, setText. So this is the
// one place that sees them all. It never rejects: every text is acceptable once mended.
class SingleLineValidator : public QValidator
{
    Q_OBJECT
public:
    using QValidator::QValidator;

    State validate(QString &text, int &cursor) const override;
};
