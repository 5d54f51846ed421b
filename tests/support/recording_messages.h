#pragma once

#include "messages.h"

#include <QStringList>
#include <functional>

// Message boxes that record what they were asked to show and return at once. A test may look at
// the windows at the moment a box would be up.
class RecordingMessages : public Messages
{
public:
    void errorReport(const QString &message) override
    {
        errors.append(message);
        if (onError)
            onError(message);
    }
    void informational(const QString &text) override
    {
        messages.append(text);
        if (onInformational)
            onInformational(text);
    }

    QStringList errors;
    QStringList messages;
    std::function<void(const QString &)> onError;
    std::function<void(const QString &)> onInformational;
};
