#pragma once

#include <QString>

// The two kinds of message box the program shows. The windows speak to this interface, so tests
// can stand in a recording one.
class Messages
{
public:
    virtual ~Messages() = default;

    // The application's error report for a failed handler.
    virtual void errorReport(const QString &message) = 0;

    // An informational message, shown until the user closes it.
    virtual void informational(const QString &text) = 0;
};

// The text the error report shows: the message with a "." appended when its last character sorts
// after "." (a letter, a digit, "/", ":"), and unchanged otherwise, so "(-1)" keeps its bracket.
QString errorReportText(const QString &message);

// The program file's name without its folder, cut at its first ".", every character after the
// first in lower case: "/usr/bin/CARDS.EXE" gives "Cards".
QString applicationTitleOf(const QString &programFile);

// The title of the running program, captioning every message box.
QString applicationTitle();
