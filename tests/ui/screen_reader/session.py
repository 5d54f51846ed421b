"""A throw-away desktop with a screen reader, for tests and benchmarks that meet Tovrin as a user
of a screen reader does: an Xvfb screen of its own, openbox, a D-Bus session bus of its own with
its own XDG_RUNTIME_DIR (the accessibility bus that AT-SPI starts on it is then this session's
too), speech-dispatcher speaking into a file, Orca, and the program. Input goes through xdotool.
Everything started is stopped when the session ends, also when a test fails.
"""
import fcntl
import os
import shutil
import signal
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PROBE = os.path.join(HERE, "atspi_probe.py")
PYTHON = "/usr/bin/python3"  # the system's, which has pyatspi
START_TIMEOUT = 30.0
ORCA_TURN_TIMEOUT = 600.0

TOOLS = ["Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "dbus-daemon", "dbus-send",
         "dbus-monitor", "speech-dispatcher", "orca"]


class Unavailable(Exception):
    """A session that cannot be had on this machine now, for a reason not the program's."""


def skip_reason():
    for tool in TOOLS:
        if shutil.which(tool) is None:
            return tool + " is not installed"
    if not os.path.exists(PYTHON):
        return PYTHON + " is missing"
    if subprocess.run([PYTHON, "-c", "import pyatspi"], capture_output=True).returncode != 0:
        return "python3-pyatspi is not installed"
    if not os.path.exists("/usr/lib/speech-dispatcher-modules/sd_generic"):
        return "speech-dispatcher's generic module is missing"
    return None


def wait_until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(what)
        time.sleep(0.05)


class Session:
    """with Session(program, folder, screen_reader="orca" | "listener" | None) as session: ..."""

    def __init__(self, program, folder, screen_reader="orca", listen_seconds=600):
        self.program = os.path.abspath(program)
        self.folder = folder
        self.screen_reader = screen_reader
        self.listen_seconds = listen_seconds
        self.processes = []
        self.bus_helpers = []
        self.tovrin = None
        self.main_window = None

    # --- starting and stopping --------------------------------------------------------------
    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def spawn(self, arguments, **options):
        options.setdefault("env", self.env)
        options.setdefault("stdout", subprocess.DEVNULL)
        options.setdefault("stderr", subprocess.DEVNULL)
        process = subprocess.Popen(arguments, **options)
        self.processes.append(process)
        return process

    def start(self):
        self.dir = tempfile.mkdtemp(prefix="tovrin-screen-reader-")
        runtime = os.path.join(self.dir, "runtime")
        home = os.path.join(self.dir, "home")
        os.makedirs(runtime, mode=0o700)
        os.makedirs(home)
        self.speech_file = os.path.join(self.dir, "speech.txt")
        open(self.speech_file, "w").close()
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("DBUS_", "XDG_", "AT_SPI", "QT_", "DISPLAY", "WAYLAND"))}
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"), NO_AT_BRIDGE="0")
        self.env = env

        # The screen. It does not reset when its last client leaves: a reset drops the connections
        # that arrive meanwhile, as openbox's would when the last xprop before it leaves.
        read_end, write_end = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                    "-dpi", "96", "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + START_TIMEOUT
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.endswith(b"\n"):
            raise RuntimeError("Xvfb did not start")
        env["DISPLAY"] = ":" + number.decode().strip()
        # The first key from xdotool gives the keyboard the map of its XTest device, and openbox
        # then drops and takes again the keys it binds, letting one pressed meanwhile through to
        # the window. Pressed now, before anyone listens, it changes nothing later.
        if subprocess.run(["xdotool", "key", "shift"], env=env, capture_output=True,
                          timeout=START_TIMEOUT).returncode != 0:
            raise RuntimeError("xdotool could not press a key")
        window_manager = self.spawn(["openbox"])

        def announced():
            if window_manager.poll() is not None:
                raise RuntimeError("openbox exited with %d" % window_manager.returncode)
            return b"window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"])
        wait_until(announced, START_TIMEOUT, "openbox did not start")

        # The session bus, a child of this session, and the accessibility bus that it starts.
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                         stdout=subprocess.PIPE)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        if not env["DBUS_SESSION_BUS_ADDRESS"]:
            raise RuntimeError("dbus-daemon did not start")
        self.a11y_address = self.dbus_reply(
            ["--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"])
        self.remember_bus_helper(None, "org.a11y.Bus")

        if self.screen_reader == "orca":
            self.start_orca()
        elif self.screen_reader == "listener":
            listener = self.spawn([PYTHON, PROBE, "listen", str(self.listen_seconds)],
                                  stdout=subprocess.PIPE)
            if b"listening" not in listener.stdout.readline():
                raise RuntimeError("the listener did not start")

    def start_orca(self):
        conf = os.path.join(self.dir, "speechd")
        os.makedirs(os.path.join(conf, "modules"))
        with open(os.path.join(conf, "speechd.conf"), "w") as f:
            f.write('CommunicationMethod "unix_socket"\nSocketPath "default"\n'
                    'AddModule "tofile" "sd_generic" "tofile.conf"\nDefaultModule tofile\n'
                    'DefaultLanguage "en"\nAudioOutputMethod "libao"\n')
        # Each utterance goes to the end of the speech file, one line each.
        with open(os.path.join(conf, "modules", "tofile.conf"), "w") as f:
            f.write("GenericExecuteSynth \"printf '%%s\\\\n' \\'$DATA\\' >> %s\"\n"
                    'GenericLanguage "en" "en" "utf-8"\nAddVoice "en" "MALE1" "en"\n'
                    % self.speech_file)
        # No sound card: libao's null driver takes the module's audio.
        with open(os.path.join(self.env["HOME"], ".libao"), "w") as f:
            f.write("default_driver=null\n")
        self.spawn(["speech-dispatcher", "-s", "-t", "0", "-C", conf, "-L", self.dir])
        wait_until(lambda: os.path.exists(os.path.join(self.env["XDG_RUNTIME_DIR"],
                                                       "speech-dispatcher", "speechd.sock")),
                   START_TIMEOUT, "speech-dispatcher did not start")
        # Orca runs once per user: it refuses to start beside another Orca of the same user,
        # and its --replace would kill that one, whoever started it. Sessions on this machine
        # take turns.
        self.orca_lock = open(os.path.join(tempfile.gettempdir(), "tovrin-orca.lock"), "w")
        wait_until(lambda: self.try_lock(self.orca_lock), ORCA_TURN_TIMEOUT,
                   "another session kept Orca for too long")
        # On a loaded machine Orca once took more than 30 s to speak; one that has not spoken
        # by twice that is started once more.
        for attempt in range(2):
            output = os.path.join(self.dir, "orca-%d.txt" % attempt)
            with open(output, "w") as out:
                orca = self.spawn(["orca"], stdout=out, stderr=subprocess.STDOUT)
            try:
                wait_until(lambda: "Screen reader on" in self.speech() or orca.poll() is not None,
                           2 * START_TIMEOUT, "Orca did not start speaking")
            except TimeoutError:
                if attempt:
                    raise
                orca.terminate()
                orca.wait(10)
                continue
            if "Screen reader on" in self.speech():
                return
            with open(output, errors="replace") as out:
                said = out.read().strip()
            if orca.returncode == 1 and "already running" in said:
                raise Unavailable("another Orca runs for this user: " + said)
        raise RuntimeError("Orca did not start")

    @staticmethod
    def try_lock(lock):
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return True
        except BlockingIOError:
            return False

    def start_program(self, extra_env=None, first_focus="Exit push button"):
        """Starts Tovrin and waits until its window is active and, with Orca, until Orca has
        spoken `first_focus`: keys sent before Orca follows the window could go unheard."""
        env = dict(self.env, QT_QPA_PLATFORM="xcb",
                   CUPS_SERVER=os.path.join(self.dir, "no-scheduler.sock"))
        # Orca tells the programs on the bus that a screen reader runs, and Qt then offers its
        # controls; without Orca, Qt is told so here.
        if self.screen_reader != "orca":
            env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        # Under AddressSanitizer: libxkbcommon-x11 copies the counted, unterminated atom names of
        # X11 replies with strndup, which the strict string checks take for an overflow.
        if env.get("ASAN_OPTIONS"):
            env["ASAN_OPTIONS"] += ":strict_string_checks=0"
        env.update(extra_env or {})
        self.tovrin = self.spawn([self.program], cwd=self.folder, env=env, stderr=None)
        self.main_window = self.wait_for_window("Tovrin", size=(569, 400))
        wait_until(lambda: self.active_window() == self.main_window, START_TIMEOUT,
                   "the main window did not become active")
        # On the accessibility bus once its window can be found there; the registry has been
        # started by then.
        self.controls()
        self.remember_bus_helper(self.a11y_address, "org.a11y.atspi.Registry")
        if self.screen_reader == "orca" and first_focus:
            self.wait_for_speech(first_focus)

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for process in reversed(self.processes):
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(5)
            for stream in (process.stdout, process.stderr):
                if stream:
                    stream.close()
        # The accessibility bus and its registry end with the session bus; if one does not,
        # it is stopped here by the process id it gave.
        for pid in self.bus_helpers:
            for _ in range(50):
                try:
                    os.kill(pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.1)
            else:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        if getattr(self, "orca_lock", None):
            self.orca_lock.close()
            self.orca_lock = None
        if getattr(self, "dir", None):
            shutil.rmtree(self.dir, ignore_errors=True)

    def remember_bus_helper(self, address, name):
        bus = ["--address=" + address] if address else ["--session"]
        try:
            pid = self.dbus_reply(["--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus.GetConnectionUnixProcessID",
                                   "string:" + name], bus=bus, timeout=5)
        except TimeoutError:
            return
        if pid and int(pid) not in self.bus_helpers:
            self.bus_helpers.append(int(pid))

    # --- tools ----------------------------------------------------------------------------
    def run(self, arguments, timeout=20, env=None):
        return subprocess.run(arguments, env=env or self.env, capture_output=True,
                              timeout=timeout).stdout

    def dbus_reply(self, arguments, bus=("--session",), timeout=START_TIMEOUT):
        out = wait_until(lambda: self.run(["dbus-send", *bus, "--print-reply"] + arguments),
                         timeout, "no answer from " + " ".join(arguments)).decode()
        for line in out.splitlines()[1:]:
            words = line.split()
            if len(words) >= 2:
                return words[-1].strip('"')
        return None

    def probe(self, command, *arguments):
        import json
        out = subprocess.run([PYTHON, PROBE, command, *map(str, arguments)], env=self.env,
                             capture_output=True, timeout=60)
        if out.returncode != 0:
            raise RuntimeError("atspi_probe %s: %s" % (command, out.stderr.decode()))
        return json.loads(out.stdout)

    def controls(self):
        return self.probe("controls", self.tovrin.pid)

    def focused(self):
        return self.probe("focused", self.tovrin.pid)

    def places(self):
        return self.probe("places", self.tovrin.pid)

    def windows(self, title):
        out = self.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                        str(self.tovrin.pid), "--name", "^%s$" % title]).decode()
        return [int(line) for line in out.split()]

    def wait_for_window(self, title, size=None, known=()):
        def found():
            for window in self.windows(title):
                if window in known:
                    continue
                if size is None or self.client_geometry(window)[2:] == size:
                    return window
            return None
        return wait_until(found, START_TIMEOUT, "no window %r" % title)

    def wait_until_gone(self, window, title):
        wait_until(lambda: window not in self.windows(title), START_TIMEOUT,
                   "window %r stays" % title)

    def active_window(self):
        out = self.run(["xdotool", "getactivewindow"]).strip()
        return int(out) if out else None

    def client_geometry(self, window):
        info = self.run(["xwininfo", "-id", str(window)]).decode()
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values.get("Absolute upper-left X", 0)),
                int(values.get("Absolute upper-left Y", 0)),
                int(values.get("Width", 0)), int(values.get("Height", 0)))

    def keys(self, *names):
        self.run(["xdotool", "key", "--delay", "40", *names])

    def type(self, text):
        self.run(["xdotool", "type", "--delay", "40", text])

    def click(self, x, y):
        left, top, _, _ = self.client_geometry(self.main_window)
        self.run(["xdotool", "mousemove", str(left + x), str(top + y), "click", "1"])

    def speech(self):
        with open(self.speech_file, encoding="utf-8", errors="replace") as f:
            return f.read()

    def wait_for_speech(self, text, since=0, timeout=START_TIMEOUT):
        """Waits until `text` has been said after the first `since` characters of speech."""
        return wait_until(lambda: text in self.speech()[since:], timeout,
                          "never said %r; said %r" % (text, self.speech()[since:]))
