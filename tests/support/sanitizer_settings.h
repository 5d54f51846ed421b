#pragma once

#include <QString>
#include <QStringList>

// Settings for the program's environment under the sanitized build. libxkbcommon-x11, which Qt
// loads on X11, copies the counted, unterminated atom names of X11 replies with strndup, which
// AddressSanitizer's strict string checks take for an overflow; the program could not start.
inline QStringList programSanitizerSettings()
{
    const QString options = qEnvironmentVariable("ASAN_OPTIONS");
    if (options.isEmpty())
        return {};
    // A later setting of a flag wins over an earlier one.
    return { QStringLiteral("ASAN_OPTIONS=") + options
        + QStringLiteral(":strict_string_checks=0") };
}
