#!/usr/bin/env python3
"""tovrin-cards sync --watch against a private Radicale holding 10,000 cards, in one run:
  1. from a Save (an entry file and the master list replaced, as the window writes them) to the
     card's PUT answered on the server, median of 20 Saves;
  2. from a card put on the server to its entry file in Data, with --interval 5, median of 5;
  3. the watcher's CPU time (user + system, /proc/PID/stat) while idle with the default interval,
     over TOVRIN_WATCH_IDLE seconds (120), scaled to ten minutes.

  python3 bench/watch_bench.py [BUILD]      # BUILD: a Release build folder (/tmp/tovrin-bench-build)

TOVRIN_WATCH_CARDS sets how many cards (10000), TOVRIN_WATCH_IDLE the idle seconds (120).
"""
import http.client, os, shutil, socket, statistics, subprocess, sys, tempfile, time

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = sys.argv[1] if len(sys.argv) > 1 else "/tmp/tovrin-bench-build"
cards = int(os.environ.get("TOVRIN_WATCH_CARDS", "10000"))
idle = float(os.environ.get("TOVRIN_WATCH_IDLE", "120"))
subprocess.run(["cmake", "-S", here, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                "-DTOVRIN_BUILD_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
subprocess.run(["cmake", "--build", build, "--target", "tovrin-cards"], check=True,
               stdout=subprocess.DEVNULL)
program = os.path.join(build, "cards", "tovrin-cards")
work = tempfile.mkdtemp()
children = []


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def dav(method, path, body=b"", headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    all_headers = {"Authorization": "Basic YWxpY2U6c2VjcmV0"}  # alice:secret
    all_headers.update(headers or {})
    connection.request(method, path, body=body, headers=all_headers)
    response = connection.getresponse()
    response.read()
    connection.close()
    return response.status


def until(done, seconds=60):
    deadline = time.monotonic() + seconds
    while not done():
        if time.monotonic() > deadline:
            raise SystemExit("gave up waiting")
        time.sleep(0.005)


def replace(path, data):
    with open(path + ".tmp", "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.rename(path + ".tmp", path)


def card(uid, last, first):
    return ("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:%s\r\nN:%s;%s;;;\r\nFN:%s %s\r\n"
            "TEL;TYPE=cell:+1 555 0100\r\nEND:VCARD\r\n" % (uid, last, first, first, last))


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def puts_answered():
    return open(os.path.join(work, "radicale.log")).read().count("PUT response status")


try:
    port = free_port()
    os.makedirs(os.path.join(work, "Data"))
    open(os.path.join(work, "Data", "masterlist.tvx"), "wb").close()
    open(os.path.join(work, "users"), "w").write("alice:secret\n")
    open(os.path.join(work, "config"), "w").write(
        "[server]\nhosts = 127.0.0.1:%d\n[auth]\ntype = htpasswd\nhtpasswd_filename = %s/users\n"
        "htpasswd_encryption = plain\ndelay = 0\n[rights]\ntype = owner_only\n[storage]\n"
        "filesystem_folder = %s/store\n[logging]\nlevel = info\n" % (port, work, work))
    log = open(os.path.join(work, "radicale.log"), "w")
    children.append(subprocess.Popen(["/usr/bin/python3", "-m", "radicale", "--config",
                                      os.path.join(work, "config")], stdout=log, stderr=log))
    for _ in range(200):
        try:
            dav("PROPFIND", "/alice/", headers={"Depth": "0"})
            break
        except OSError:
            time.sleep(0.05)
    seed = "".join(card("seed-%05d" % i, "Last%05d" % i, "First%05d" % i) for i in range(cards))
    assert dav("PUT", "/alice/book/", seed.encode(), {"Content-Type": "text/vcard"}) in (201, 204)
    book = "http://127.0.0.1:%d/alice/book/" % port
    env = dict(os.environ, TOVRIN_DAV_PASSWORD="secret", XDG_STATE_HOME=os.path.join(work, "state"))
    subprocess.run([program, "sync", book, "--user", "alice"], cwd=work, env=env, check=True,
                   stdout=subprocess.DEVNULL)

    def watcher(*more):
        out = open(os.path.join(work, "watch.out"), "w")
        child = subprocess.Popen([program, "sync", "--watch"] + list(more), cwd=work, env=env,
                                 stdout=out, stderr=subprocess.DEVNULL)
        children.append(child)
        until(lambda: " pulled, " in open(os.path.join(work, "watch.out")).read())
        return child

    # 1. Saves.
    watch = watcher("--interval", "5")
    names = ["Last%05d-First%05d" % (i, i) for i in range(cards)]
    saves = []
    for n in range(20):
        name = "Bench%02d-Save" % n
        names.append(name)
        before = puts_answered()
        started = time.monotonic()
        replace(os.path.join(work, "Data", name + ".dat"),
                ("Save\r\nBench%02d\r\n" % n + "\r\n" * 9).encode())
        replace(os.path.join(work, "Data", "masterlist.tvx"),
                "".join(sorted(x + "\r\n" for x in names)).encode())
        until(lambda: puts_answered() > before)
        saves.append(time.monotonic() - started)
        time.sleep(1)
    # 2. Server changes.
    pulls = []
    for n in range(5):
        started = time.monotonic()
        dav("PUT", "/alice/book/bench-%d.vcf" % n, card("bench-%d" % n, "Server", "Pull%d" % n).encode(),
            {"Content-Type": "text/vcard"})
        until(lambda: os.path.exists(os.path.join(work, "Data", "Server-Pull%d.dat" % n)), 30)
        pulls.append(time.monotonic() - started)
    watch.terminate()
    watch.wait()
    # 3. Idle, with the default interval.
    watch = watcher()
    time.sleep(2)
    cpu = cpu_seconds(watch.pid)
    time.sleep(idle)
    used = cpu_seconds(watch.pid) - cpu
    print("Save to the card on the server, median of 20: %.3f s (max %.3f s)" %
          (statistics.median(saves), max(saves)))
    print("server change to the entry file, --interval 5, median of 5: %.3f s (max %.3f s)" %
          (statistics.median(pulls), max(pulls)))
    print("idle CPU with %d contacts: %.3f s over %.0f s, %.3f s scaled to ten minutes" %
          (cards, used, idle, used * 600 / idle))
finally:
    for child in children:
        if child.poll() is None:
            child.terminate()
            child.wait()
    shutil.rmtree(work, ignore_errors=True)
