#pragma once

#include "book_operations.h"
#include "sync_plan.h"

#include <QHash>
#include <functional>

struct PushResult
{
    enum class Outcome {
        Written,
        Failed, // the card stays as the server has it; `failure` says why
        Unreachable, // as Failed, and nothing more can be asked of the server
        NotWrittenHere, // a merge's fields could not be written here (said already)
    };
    Outcome outcome = Outcome::Written;
    QString failure;
};

// Gives the server's card at `action.href` the action's fields: patched from the server's own
// card in `cards`, or new when the action's ETag is empty. A write the server refuses because its
// card changed since it was listed (412) fetches that card and merges, never overwrites, a few
// times at most; fields that a merge changes are written here by `writeHere` first. On success
// `record` is what both sides now agree on.
PushResult pushCard(BookOperations &book, SyncAction &action, SyncedContact &record,
    QHash<QString, QByteArray> &cards, const std::function<bool(const SyncAction &)> &writeHere);
