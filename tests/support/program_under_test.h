#pragma once

#include "sanitizer_settings.h"

#include <QString>

// The Tovrin program that the desktop tests start: the one this build made, or another build
// named by TOVRIN_PROGRAM_UNDER_TEST (to measure it the same way).
inline QString programUnderTest()
{
    const QString chosen = qEnvironmentVariable("TOVRIN_PROGRAM_UNDER_TEST");
    return chosen.isEmpty() ? QStringLiteral(TOVRIN_PROGRAM) : chosen;
}
