#pragma once

#include "sync_run.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

struct SyncOutcome
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// `tovrin-cards sync ARGS` run in this process with the environment `env`, its requests sent
// through the transport `makeTransport` gives: the command's own steps, with what it prints
// read back. Its files are reached through `files`, or the system's own calls when none is given;
// `readingData` is told when it reads Data (SyncWiring::readingData).
SyncOutcome syncInProcess(const QStringList &args, const QProcessEnvironment &env,
    const SyncWiring::MakeTransport &makeTransport, FileSystem *files = nullptr,
    const std::function<void()> &readingData = {});
