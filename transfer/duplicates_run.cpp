/*
 * Finds entries that may describe the same person and lists them, merges them, or takes the latest
 * merge back. Listing and merging start alike: the entries named in the master list are read into
 * keys, and the keys are grouped. Groups hold indices into m_list, so that list must not change
 * until every group is planned. A merge saves its undo record first, then rewrites kept entries,
 * then drops the others from the list and from the disk. Undo works from the saved record and
 * needs no groups. Most failures go through fail(), and m_failed turns the exit status to 1 at the
 * end.
 */
#include "duplicates_run.h"

#include "data_folder.h"
#include "data_paths.h"
#include "entry_batch.h"
#include "entry_removal.h"
#include "failure_of.h"
#include "person_merge.h"
#include "report.h"
#include "state_folder.h"

#include <QHash>
#include <QSet>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <numeric>

namespace {

// Messages go to stderr, which keeps them out of the listing on stdout that --names or parsable
// output is read from.
void error(const QString &text) { Report::line(stderr, QStringLiteral("tovrin-cards: ") + text); }

QString joinedNames(const QList<EntryName> &names)
{
    QStringList shown;
    for (const EntryName &name : names)
        shown.append(Report::shown(name));
    return shown.join(QStringLiteral(", "));
}

// The words of each evidence, once each, in the order found.
void addWords(QStringList &into, const QStringList &words)
{
    for (const QString &word : words) {
        if (!into.contains(word))
            into.append(word);
    }
}

} // namespace

// Keys, evidence and merged entries all use the one m_numbers, so a phone number is read by the
// same region in each step.
DuplicatesRun::DuplicatesRun(FileSystem &files, const DuplicatesOptions &options)
    : m_files(files)
    , m_options(options)
    , m_numbers(options.region.isEmpty() ? PhoneNumbers::regionOfLocale() : options.region)
    , m_list(files)
{
}

int DuplicatesRun::run()
{
    if (const std::optional<QString> problem = DataFolder::problem(m_files)) {
        error(*problem);
        return 1;
    }
    // Undo branches off before readAll(), since restore() loads the master list itself and no keys
    // are needed.
    if (m_options.mode == DuplicatesOptions::Mode::Undo)
        return undo();
    if (!readAll())
        return 1;
    const std::vector<DuplicateGroup> groups = duplicateGroups(m_keys);
    if (m_options.mode == DuplicatesOptions::Mode::Merge)
        return merge(groups);
    list(groups);
    return m_failed ? 1 : 0;
}

// Reports at once but does not stop the run: the caller decides whether to go on, and the exit
// status becomes 1 either way.
void DuplicatesRun::fail(const QString &message)
{
    error(message);
    m_failed = true;
}

// False only when the master list exists but cannot be loaded. An entry that cannot be read is
// reported and keeps std::nullopt as its key, so the remaining keys still stand at their entries'
// indices in m_list.
bool DuplicatesRun::readAll()
{
    if (DataPaths::masterListExists(m_files)) {
        if (const std::optional<QString> failure
            = failureOf([this] { m_list.load(DataPaths::MasterList); })) {
            fail(*failure);
            return false;
        }
    }
    // Reading a hundred thousand files and parsing their numbers takes seconds on one core.
    const qsizetype count = m_list.size();
    // All slots exist before the threads start. Each thread assigns only to the indices of its own
    // slice, and the vector is not resized under them.
    m_keys.assign(std::size_t(count), std::nullopt);
    // One slice for each full 256 entries, at least one and at most one per pool thread: with 8
    // threads, 100 entries make 1 slice, 1000 make 3 and 100000 make 8.
    const qsizetype slices
        = std::clamp<qsizetype>(count / 256, 1, QThreadPool::globalInstance()->maxThreadCount());
    // Each slice collects its own messages, because fail() sets m_failed and prints. They are
    // reported after the threads are done, in the order of the list.
    std::vector<QList<QString>> problems(static_cast<std::size_t>(slices));
    std::vector<qsizetype> sliceNumbers(static_cast<std::size_t>(slices));
    std::iota(sliceNumbers.begin(), sliceNumbers.end(), qsizetype(0));
    QtConcurrent::blockingMap(sliceNumbers, [&](qsizetype slice) {
        // Multiplying before dividing makes neighbouring slices meet without gap or overlap: 1000
        // entries in 3 slices give 0 to 332, 333 to 665 and 666 to 999. An empty list gives one
        // slice with nothing in it.
        for (qsizetype at = count * slice / slices; at < count * (slice + 1) / slices; ++at) {
            const EntryName name = m_list.name(at);
            if (const std::optional<QString> failure = failureOf([&] {
                    const Entry entry = entryOfFileBytes(readEntryFileBytes(m_files, name));
                    m_keys[std::size_t(at)] = personKeys(personTexts(entry, m_numbers));
                }))
                problems[std::size_t(slice)].append(
                    QStringLiteral("%1: cannot be read: %2").arg(Report::shown(name), *failure));
        }
    });
    for (const QList<QString> &slice : problems) {
        for (const QString &problem : slice)
            fail(problem);
    }
    return true;
}

void DuplicatesRun::list(const std::vector<DuplicateGroup> &groups)
{
    int number = 0;
    for (const DuplicateGroup &group : groups)
        listGroup(++number, group);
    // The parsable form has no closing line, not even when there are no groups, so its output
    // consists of entry lines alone.
    if (m_options.parsable)
        return;
    const auto same = std::count_if(
        groups.begin(), groups.end(), [](const DuplicateGroup &group) { return group.same; });
    if (groups.empty())
        Report::line(stdout, QStringLiteral("No duplicates found"));
    else
        Report::line(stdout,
            QStringLiteral("%1 groups: %2 the same person, %3 possibly")
                .arg(groups.size())
                .arg(same)
                .arg(qsizetype(groups.size()) - same));
}

void DuplicatesRun::listGroup(int number, const DuplicateGroup &group)
{
    // The texts of the few entries found, for what their evidence says.
    QHash<qsizetype, PersonTexts> texts;
    for (const qsizetype at : group.members) {
        // A failure is dropped on purpose: the entry is then missing from texts, texts.value()
        // gives a default PersonTexts, and the group is listed all the same.
        failureOf(
            [&] { texts.insert(at, personTexts(readEntry(m_files, m_list.name(at)), m_numbers)); });
    }
    const QString kind = group.same ? QStringLiteral("same") : QStringLiteral("possible");
    if (m_options.parsable) {
        // One line for each member, with the group number repeated. Its words come from every link
        // it takes part in: with links 4-7 and 7-9, entry 7 gathers from both, entry 4 from the
        // first only.
        for (const qsizetype at : group.members) {
            QStringList words;
            for (const PersonLink &link : group.links) {
                if (link.a == at || link.b == at)
                    addWords(words, evidenceWords(link.evidence, texts.value(at)));
            }
            Report::line(stdout,
                QStringLiteral("%1\t%2\t%3\t%4")
                    .arg(QString::number(number), kind, Report::shown(m_list.name(at)),
                        Report::shown(words.join(QStringLiteral(", ")))));
        }
        return;
    }
    QList<EntryName> names;
    for (const qsizetype at : group.members)
        names.append(m_list.name(at));
    Report::line(stdout,
        QStringLiteral("%1. %2: %3")
            .arg(QString::number(number),
                group.same ? QStringLiteral("The same person")
                           : QStringLiteral("Possibly the same person"),
                joinedNames(names)));
    // The sign belongs to the link, not to the group, so a group headed as possible can hold "="
    // lines beside "~" lines. The words are taken from the texts of link.a.
    for (const PersonLink &link : group.links) {
        Report::line(stdout,
            QStringLiteral("   %1 %2 %3: %4")
                .arg(Report::shown(m_list.name(link.a)),
                    link.likeness == Likeness::Same ? QStringLiteral("=") : QStringLiteral("~"),
                    Report::shown(m_list.name(link.b)),
                    Report::shown(evidenceWords(link.evidence, texts.value(link.a))
                                      .join(QStringLiteral(", ")))));
    }
}

int DuplicatesRun::merge(const std::vector<DuplicateGroup> &groups)
{
    // A possible group holds every same-person group its links reach: with --names it is merged
    // whole, and those groups with it.
    QSet<qsizetype> inPossible;
    // With same-person group {1, 2} and possible group {1, 2, 5}, only the second is planned;
    // planning both would merge entries 1 and 2 twice. Without --names the set stays empty and
    // every same-person group is planned.
    if (m_options.names) {
        for (const DuplicateGroup &group : groups) {
            if (!group.same)
                inPossible.unite(QSet<qsizetype>(group.members.begin(), group.members.end()));
        }
    }
    QList<Planned> planned;
    for (const DuplicateGroup &group : groups) {
        // Looking up the first member is enough, since a possible group takes in a same-person
        // group whole.
        const bool wanted
            = group.same ? !inPossible.contains(group.members.front()) : m_options.names;
        if (!wanted)
            continue;
        if (std::optional<Planned> one = plan(group))
            planned.append(std::move(*one));
    }
    qsizetype merged = 0;
    // A dry run skips only this block, so the report below shows the plan as it stands. After a
    // real run, execute() has cut planned down to what was done.
    if (!m_options.dryRun && !planned.isEmpty()) {
        if (!StateFolder::make(m_files)) {
            fail(QStringLiteral("the folder for the undo record cannot be made in %1; nothing "
                                "was merged")
                     .arg(StateFolder::path()));
            return 1;
        }
        MergeRecord record;
        record.run = MergeRecord::nextRun(m_files);
        execute(planned, record);
    }
    for (const Planned &one : std::as_const(planned)) {
        if (one.names.size() < 2)
            continue; // its others changed since they were read, and stay
        QList<EntryName> others = one.names;
        others.removeAt(one.kept);
        Report::line(stdout,
            QStringLiteral("merged %1 into %2")
                .arg(joinedNames(others), Report::shown(one.names[one.kept])));
        // The kept entry counts too: one group of three reads "3 entries merged into 1".
        merged += one.names.size();
    }
    QString summary = QStringLiteral("%1 entries merged into %2").arg(merged).arg(planned.size());
    if (m_options.dryRun)
        summary += QStringLiteral(" (dry run: nothing was written)");
    Report::line(stdout, summary);
    return m_failed ? 1 : 0;
}

// Reads the members afresh and writes nothing. The exact bytes are kept because the later steps
// touch a file only if it still holds them, and because the undo record restores them. One
// unreadable member gives up the whole group.
std::optional<DuplicatesRun::Planned> DuplicatesRun::plan(const DuplicateGroup &group)
{
    Planned one;
    QList<Entry> entries;
    for (const qsizetype at : group.members) {
        const EntryName name = m_list.name(at);
        QByteArray bytes;
        Entry entry;
        if (const std::optional<QString> failure = failureOf([&] {
                bytes = readEntryFileBytes(m_files, name);
                entry = entryOfFileBytes(bytes);
            })) {
            fail(QStringLiteral("%1: cannot be read: %2; its group is left as it is")
                     .arg(Report::shown(name), *failure));
            return std::nullopt;
        }
        // names and bytes run in parallel, and kept is an index into both; leaveOut() has to keep
        // all three in step.
        one.names.append(name);
        one.bytes.append(bytes);
        entries.append(entry);
    }
    one.kept = keptEntryOf(entries);
    QList<Entry> others = entries;
    others.removeAt(one.kept);
    const Entry merged = mergedPerson(entries[one.kept], others, m_numbers);
    // merged stays empty when the others add nothing to the kept entry. recordOf() and placeKept()
    // take an empty merged as "this file is not rewritten".
    if (merged.fields != entries[one.kept].fields)
        one.merged = entryFileBytes(merged);
    return one;
}

namespace {

// What the planned merges change: the kept entries rewritten, the others removed.
void recordOf(const QList<DuplicatesRun::Planned> &planned, MergeRecord &record)
{
    // For a group A, B, C that keeps a rewritten B, the files are B with its old and new bytes,
    // then A and C with std::nullopt as their new state, meaning gone. An unchanged B gets no file
    // change but is still named as the kept entry of the merge.
    record.merges.clear();
    record.files.clear();
    for (const DuplicatesRun::Planned &one : planned) {
        MergeRecord::Merge merge { one.names[one.kept], {} };
        if (!one.merged.isEmpty())
            record.files.append({ one.names[one.kept], one.bytes[one.kept], one.merged });
        for (qsizetype k = 0; k < one.names.size(); ++k) {
            if (k == one.kept)
                continue;
            merge.removed.append(one.names[k]);
            record.files.append({ one.names[k], one.bytes[k], std::nullopt });
        }
        record.merges.append(merge);
    }
}

// Leaves the entries of `names` out of the groups, but for the kept ones.
void leaveOut(QList<DuplicatesRun::Planned> &planned, const QList<EntryName> &names)
{
    for (DuplicatesRun::Planned &one : planned) {
        // Runs backwards, so that a removal does not shift the names still to be looked at.
        for (qsizetype k = one.names.size() - 1; k >= 0; --k) {
            if (k == one.kept || !names.contains(one.names[k]))
                continue;
            one.names.removeAt(k);
            one.bytes.removeAt(k);
            // The kept entry moves down when a name before it goes: with kept at 2, removing index
            // 0 makes it 1.
            if (k < one.kept)
                --one.kept;
        }
    }
}

} // namespace

// planned goes in as the intention and comes out as what was done, from which merge() prints its
// report.
void DuplicatesRun::execute(QList<Planned> &planned, MergeRecord &record)
{
    // The record goes first, so that a run killed half way can be undone too.
    recordOf(planned, record);
    if (const QString reason = record.save(m_files); !reason.isEmpty()) {
        fail(QStringLiteral("the undo record cannot be written in %1: %2; nothing was merged")
                 .arg(StateFolder::path(), reason));
        // Emptied so that merge() reports no group as merged.
        planned.clear();
        return;
    }
    // What killed writers left goes first, as before any batch.
    EntryBatch::removeLeftTemporaries(m_files);
    placeKept(planned);
    removeOthers(planned);
    MergeRecord done;
    done.run = record.run;
    recordOf(planned, done);
    // Comparing sizes is enough, since the two steps only take groups or names out of planned.
    // Equal sizes mean that the first record already tells the truth.
    if (done.files.size() == record.files.size())
        return;
    // A run that changed no file leaves nothing to restore, so its record is marked the way undo()
    // marks a restored one.
    done.undone = done.files.isEmpty();
    if (const QString reason = done.save(m_files); !reason.isEmpty())
        fail(QStringLiteral("the undo record cannot be written in %1: %2; --undo will refuse "
                            "to undo this run")
                 .arg(StateFolder::path(), reason));
}

void DuplicatesRun::placeKept(QList<Planned> &planned)
{
    EntryBatch batch(m_files);
    // Needed because groups without a rewrite are not in the batch: if the middle one of three is
    // unchanged, written is {0, 2}, and the second place in the batch belongs to group 2.
    QList<qsizetype> written; // the group of each entry added to the batch
    const std::optional<QString> failure = failureOf([&] {
        for (qsizetype k = 0; k < planned.size(); ++k) {
            const Planned &one = planned[k];
            if (one.merged.isEmpty())
                continue;
            batch.addIfStill(one.names[one.kept], one.merged, one.bytes[one.kept]);
            written.append(k);
        }
        batch.commit();
    });
    QSet<qsizetype> placed;
    // Also runs after a failure, to find the groups already placed; the double bound keeps the
    // index inside the shorter list. A file not placed counts as changed only if the batch itself
    // did not fail.
    for (qsizetype w = 0; w < written.size() && w < batch.placed().size(); ++w) {
        if (batch.placed()[w].placed)
            placed.insert(written[w]);
        else if (!failure)
            fail(QStringLiteral("%1 was changed since it was read: its group is left as it is")
                     .arg(Report::shown(planned[written[w]].names[planned[written[w]].kept])));
    }
    if (failure)
        fail(*failure + QStringLiteral("; only the groups before it were merged"));
    // Only groups left here lose their other entries in removeOthers(), so a group whose merged
    // contents did not reach the disk must go. One that needed no rewrite stays unless the batch
    // failed. Going backwards keeps the indices in placed valid.
    for (qsizetype k = planned.size() - 1; k >= 0; --k) {
        const bool unchanged = planned[k].merged.isEmpty();
        if (!placed.contains(k) && (failure || !unchanged))
            planned.removeAt(k);
    }
}

void DuplicatesRun::removeOthers(QList<Planned> &planned)
{
    QList<EntryFileBytes> others;
    QList<EntryName> names;
    for (const Planned &one : std::as_const(planned)) {
        for (qsizetype k = 0; k < one.names.size(); ++k) {
            if (k == one.kept)
                continue;
            // The position is looked up by name, since each removal shifts the ones after it. From
            // here on the member indices of the groups no longer fit m_list.
            if (const qsizetype index = m_list.indexOf(one.names[k]); index >= 0)
                m_list.removeAt(index);
            others.append({ one.names[k], one.bytes[k] });
            names.append(one.names[k]);
        }
    }
    if (others.isEmpty())
        return;
    // Names leave the list before their files go: a run killed between the two leaves files no
    // list names, never a name without its file.
    if (const std::optional<QString> failure
        = failureOf([this] { m_list.save(DataPaths::MasterList); })) {
        fail(*failure + QStringLiteral("; the entries merged into others stay as well"));
        // Reduces each group to its kept entry: merge() then prints no line for it, and the second
        // record in execute() holds only the rewrites.
        leaveOut(planned, names);
        return;
    }
    QList<EntryName> stayed;
    // If the deletion fails, stayed is still empty and the record goes on naming all the others as
    // removed. Undo can cope with that: changedSince() passes over files that still hold their old
    // bytes, and restore() puts the names back in the list.
    if (const std::optional<QString> failure
        = failureOf([&] { stayed = deleteEntriesIfStill(m_files, others); }))
        fail(*failure + QStringLiteral("; --undo lists the entries again"));
    if (stayed.isEmpty())
        return;
    for (const EntryName &name : std::as_const(stayed)) {
        fail(QStringLiteral("%1 was changed since it was read: it stays").arg(Report::shown(name)));
        // The name was taken off the list above but its file remains, so it is listed again and
        // the list is saved a second time.
        m_list.add(name);
    }
    if (const std::optional<QString> failure
        = failureOf([this] { m_list.save(DataPaths::MasterList); }))
        fail(*failure);
    leaveOut(planned, stayed);
}

int DuplicatesRun::undo()
{
    const std::optional<MergeRecord> record = MergeRecord::latest(m_files);
    if (!record) {
        Report::line(stdout, QStringLiteral("No merge to undo"));
        return 0;
    }
    QList<MergeRecord::FileChange> toRestore;
    // All files are compared before the first one is written, so a single changed entry stops the
    // undo with nothing touched.
    const QList<EntryName> changed = changedSince(*record, toRestore);
    if (!changed.isEmpty()) {
        fail(QStringLiteral("the last merge is not undone, since these entries were changed "
                            "after it: %1; nothing was restored")
                 .arg(joinedNames(changed)));
        return 1;
    }
    if (!restore(*record, toRestore))
        return 1;
    qsizetype restored = 0;
    for (const MergeRecord::Merge &merge : record->merges) {
        Report::line(stdout,
            QStringLiteral("restored %1 as it was before, and %2")
                .arg(Report::shown(merge.kept), joinedNames(merge.removed)));
        restored += 1 + merge.removed.size();
    }
    Report::line(stdout, QStringLiteral("%1 entries restored").arg(restored));
    // Marked only after the files and the list are back. If this save fails, the entries are
    // restored all the same, but the exit status is 1.
    MergeRecord undone = *record;
    undone.undone = true;
    if (const QString reason = undone.save(m_files); !reason.isEmpty())
        fail(QStringLiteral("the undo record cannot be marked as undone in %1: %2")
                 .arg(StateFolder::path(), reason));
    return m_failed ? 1 : 0;
}

QList<EntryName> DuplicatesRun::changedSince(
    const MergeRecord &record, QList<MergeRecord::FileChange> &toRestore)
{
    QList<EntryName> changed;
    for (const MergeRecord::FileChange &change : record.files) {
        // std::nullopt stands for a file that does not exist. For a removed entry, with old bytes
        // X and no new state: no file means restore it, X means nothing to do, and other bytes
        // mean it was changed.
        std::optional<QByteArray> now;
        // A file that exists but cannot be read must not pass for a missing one, which would match
        // the state after a removal; it gets a marker and counts as changed.
        if (entryFileExists(m_files, change.name)
            && failureOf([&] { now = readEntryFileBytes(m_files, change.name); }))
            now = QByteArray("\0unreadable", 11); // no entry's bytes, before or after
        // A file still as it was before (a run killed half way) needs nothing.
        if (now == change.after)
            toRestore.append(change);
        else if (now != change.before)
            changed.append(change.name);
    }
    return changed;
}

bool DuplicatesRun::restore(
    const MergeRecord &record, const QList<MergeRecord::FileChange> &toRestore)
{
    // Undo does not pass through readAll(), so the current list is loaded here; entries added
    // since the merge thus stay in it.
    if (DataPaths::masterListExists(m_files)) {
        if (const std::optional<QString> failure
            = failureOf([this] { m_list.load(DataPaths::MasterList); })) {
            fail(*failure + QStringLiteral("; nothing was restored"));
            return false;
        }
    }
    EntryBatch::removeLeftTemporaries(m_files);
    EntryBatch batch(m_files);
    QList<EntryFileBytes> made; // files the run made, which go again
    QList<EntryName> changed;
    std::optional<QString> failure = failureOf([&] {
        for (const MergeRecord::FileChange &change : toRestore) {
            if (change.before)
                batch.addIfStill(change.name, *change.before, change.after);
            else
                made.append({ change.name, *change.after });
        }
        // Catches files that changed after changedSince() looked at them. They keep their
        // contents, and the rest is still restored.
        for (const EntryBatch::Placed &placed : batch.commit()) {
            if (!placed.placed)
                changed.append(placed.name);
        }
        changed += deleteEntriesIfStill(m_files, made);
    });
    if (!changed.isEmpty())
        fail(QStringLiteral("these entries were changed while the merge was undone, and keep "
                            "what was saved: %1")
                 .arg(joinedNames(changed)));
    // Goes through all merges of the record, not just the files in toRestore: a run killed after
    // saving the list but before deleting leaves files that need only their names back.
    for (const MergeRecord::Merge &merge : record.merges) {
        m_list.add(merge.kept);
        for (const EntryName &name : merge.removed)
            m_list.add(name);
    }
    // The list is saved only after the files were handled without a failure; otherwise the one on
    // disk stays as it was.
    if (!failure)
        failure = failureOf([this] { m_list.save(DataPaths::MasterList); });
    if (failure) {
        fail(*failure + QStringLiteral("; the merge is undone only in part"));
        return false;
    }
    return true;
}
