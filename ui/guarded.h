#pragma once

#include "messages.h"
#include "tovrin_error.h"

#include <exception>
#include <new>
#include <utility>

// Runs an event handler so that no exception reaches Qt: a failure ends the handler at the
// failing step and is shown by the error report; the program carries on from the state reached.
// This is the window's only catch; tovrin-cards has its own, failureOf (transfer/failure_of.h).
template <typename Handler> void guarded(Messages &messages, Handler &&handler)
{
    try {
        std::forward<Handler>(handler)();
    } catch (const TovrinError &error) {
        messages.errorReport(error.message());
    } catch (const std::bad_alloc &) {
        messages.errorReport(QStringLiteral("Out of memory"));
    } catch (const std::exception &error) {
        messages.errorReport(QString::fromUtf8(error.what()));
    } catch (...) {
        messages.errorReport(QStringLiteral("Unexpected error"));
    }
}
