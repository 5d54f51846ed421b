#pragma once

#include "messages.h"

// The real message boxes: modal, captioned with the application title, owned by no window.
class MessageBoxes : public Messages
{
public:
    void errorReport(const QString &message) override;
    void informational(const QString &text) override;
};
