#pragma once

#include "tovrin_error.h"

#include <QString>
#include <functional>

// The message of the error that `action` raises, or an empty string when it raises none.
inline QString errorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const TovrinError &error) {
        return error.message();
    }
    return QString();
}

// Runs `action` in a child process whose files may not grow past `bytes`, as on a full disk, and
// returns the message of the error it raised there.
QString errorWithFileSizeLimit(qint64 bytes, const std::function<void()> &action);
