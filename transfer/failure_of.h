#pragma once

#include "tovrin_error.h"

#include <QString>
#include <optional>
#include <utility>

// Runs one step of the command and hands back the message of its failure, if it failed. This is
// the command's only catch: the one place where a failure turns into a line of the report.
template <typename Step> std::optional<QString> failureOf(Step &&step)
{
    try {
        std::forward<Step>(step)();
    } catch (const TovrinError &error) {
        return error.message();
    } catch (const std::bad_alloc &) {
        return QStringLiteral("Out of memory");
    }
    return std::nullopt;
}
