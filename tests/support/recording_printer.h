#pragma once

#include "printer.h"
#include "tovrin_error.h"

#include <QList>
#include <QString>

// A printer that records every document and the texts drawn on it.
class RecordingPrinter : public Printer
{
public:
    struct Text
    {
        int x;
        int y;
        QString text;
        bool operator==(const Text &) const = default;
    };
    struct Document
    {
        QList<Text> texts;
        bool ended = false;
        bool aborted = false;
    };

    void setFont(const QString &family, int points) override
    {
        fontFamily = family;
        fontPoints = points;
    }
    void beginDocument() override
    {
        if (!beginError.isEmpty())
            throw TovrinError(beginError);
        if (open)
            throw TovrinError(QStringLiteral("Printing in progress"));
        documents.append(Document());
        open = true;
    }
    void endDocument() override
    {
        documents.last().ended = true;
        open = false;
    }
    void abortDocument() noexcept override
    {
        documents.last().aborted = true;
        open = false;
    }
    void drawText(int x, int y, const QString &text) override
    {
        documents.last().texts.append({ x, y, text });
    }

    QString fontFamily;
    int fontPoints = 0;
    QString beginError;
    bool open = false;
    QList<Document> documents;
};
