#!/usr/bin/python3
"""How long Tovrin keeps a screen reader busy: the time from a selection or a deletion to quiet
(no message on the accessibility bus for 200 ms) at 1,000 and at 100,000 names, with Orca and
with a listener that asks what a screen reader asks (tests/ui/screen_reader/atspi_probe.py listen).
Run by bench/screen_reader.sh, which builds the program; prints one Markdown table.

  screen_reader_bench.py PROGRAM WORK_FOLDER [REPEATS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "ui", "screen_reader"))
from session import Session  # noqa: E402

QUIET_S = 0.2
# Without a limit a screen reader that walks a list of a hundred thousand names would hold a
# run for minutes; such a run is reported as this.
GIVE_UP_S = 120.0


def make_folder(path, count):
    """A folder of `count` names, each with its entry file, kept between runs."""
    stamp = os.path.join(path, ".made")
    if os.path.exists(stamp):
        return
    shutil.rmtree(path, ignore_errors=True)
    data = os.path.join(path, "Data")
    os.makedirs(data)
    names = ["Name%06d-Given%d" % (i, i % 97) for i in range(count)]
    for name in names:
        last, first = name.split("-")
        with open(os.path.join(data, name + ".dat"), "wb") as f:
            f.write(("%s\r\n%s\r\n" % (first, last)).encode() + b"\r\n" * 9)
    with open(os.path.join(data, "masterlist.tvx"), "wb") as f:
        f.write(b"".join(name.encode() + b"\r\n" for name in names))
    shutil.copy(os.path.join(data, "masterlist.tvx"), os.path.join(path, "masterlist.kept"))
    open(stamp, "w").close()


def restore(path):
    """The folder as made: the master list back, and the first names' entry files."""
    data = os.path.join(path, "Data")
    shutil.copy(os.path.join(path, "masterlist.kept"), os.path.join(data, "masterlist.tvx"))
    for i in range(20):
        name = "Name%06d-Given%d" % (i, i % 97)
        last, first = name.split("-")
        with open(os.path.join(data, name + ".dat"), "wb") as f:
            f.write(("%s\r\n%s\r\n" % (first, last)).encode() + b"\r\n" * 9)


class BusClock:
    """Every message on the accessibility bus with its time, as dbus-monitor sees it."""

    def __init__(self, session):
        self.path = os.path.join(session.dir, "monitor.txt")
        self.out = open(self.path, "w")
        self.process = session.spawn(["stdbuf", "-oL", "dbus-monitor", "--address",
                                      session.a11y_address, "--profile"], stdout=self.out)
        time.sleep(0.5)

    def times(self):
        result = []
        with open(self.path) as f:
            for line in f:
                words = line.split("\t")
                if len(words) > 2 and words[0] in ("mc", "mr", "sig", "err"):
                    try:
                        result.append(float(words[1]))
                    except ValueError:
                        pass
        return result

    def settle(self, since):
        """Waits for 200 ms without a message after `since`; the time from `since` to the last
        message before that, in milliseconds."""
        while True:
            now = time.time()
            later = [t for t in self.times() if t >= since]
            last = max(later) if later else since
            if now - last >= QUIET_S and now - since >= QUIET_S:
                # The first gap of 200 ms after `since` ends the action.
                end = since
                for t in sorted(later):
                    if t - end >= QUIET_S:
                        break
                    end = t
                return (end - since) * 1000
            if now - since > GIVE_UP_S:
                return GIVE_UP_S * 1000
            time.sleep(0.05)

    def stop(self):
        self.out.close()


def act(session, clock, *keys):
    since = time.time()
    session.keys(*keys)
    return clock.settle(since)


def measure(program, folder, screen_reader, repeats):
    restore(folder)
    selections, deletions = [], []
    with Session(program, folder, screen_reader) as session:
        session.start_program()
        clock = BusClock(session)
        clock.settle(time.time())
        for _ in range(repeats):
            # Into the list and onto its first name; the focus is on Exit before.
            selections.append(act(session, clock, "F6") + act(session, clock, "Down"))
            # The message, then back to the refilled list.
            deletions.append(act(session, clock, "Delete") + act(session, clock, "Return"))
            act(session, clock, "F6")
        clock.stop()
    restore(folder)
    return statistics.median(selections), statistics.median(deletions)


def main():
    program, work = sys.argv[1], sys.argv[2]
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    sizes = [1000, 100000]
    for size in sizes:
        make_folder(os.path.join(work, "screen-reader-%d" % size), size)
    results = {}
    for screen_reader in ("listener", "orca"):
        for size in sizes:
            print("%s, %d names" % (screen_reader, size), file=sys.stderr)
            results[screen_reader, size] = measure(
                program, os.path.join(work, "screen-reader-%d" % size), screen_reader, repeats)

    def row(*cells):
        print("| " + " | ".join(cells) + " |")

    row("Action, settled (no AT-SPI message for 200 ms)", "With", "1,000 names",
        "100,000 names", "Ratio (target ≤ 1.5×)", "100,000 names (target)", "Met")
    row(*["---"] * 7)
    limits = {"listener": 100, "orca": 1000}
    for action, index in (("Selecting a name (F6, Down)", 0), ("Deleting it (Delete, Enter)", 1)):
        for screen_reader, label in (("listener", "a listener"), ("orca", "Orca")):
            small = results[screen_reader, 1000][index]
            large = results[screen_reader, 100000][index]
            ratio = large / small if small else float("inf")
            limit = limits[screen_reader]
            met = "met" if ratio <= 1.5 and large <= limit else "MISSED"
            row(action, label, "%.0f ms" % small, "%.0f ms" % large, "%.2f×" % ratio,
                "%.0f ms (≤ %d ms)" % (large, limit), met)


if __name__ == "__main__":
    main()
