#!/usr/bin/env python3
"""End to end, as a new user: starts the real zavrel in an X server of its own (Xvfb) with a fresh data
folder and every operator host pointed at 127.0.0.1, swipes through the introduction, types the account
of scripts/local-registrar (started as the operator fake's line says) into the login screen and clicks
Login, finds the operator's company in its contacts, taps a few keys of the Keypad (whose
tones must leave no audio thread running or waking), opens Settings, clicks Logout and waits for the
login screen again. Clicks and keys go through xdotool; what the window shows is grabbed
through Xlib (screen_grab.py) and saved as PNG files ($ZAVREL_E2E_SCREENSHOTS, else a folder in the temporary directory).
Every wait is on a condition (a line zavrel prints, a port that answers, a colour on screen), with
generous time-outs. Prints "N passed, N failed" at the end.

usage: end_to_end_test.py ZAVREL_BINARY SOURCE_DIR
"""
import os
import random
import select
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

import screen_grab  # beside this file, as the tests that import this one are

WIDTH, HEIGHT = 320, 568  # the window in points, at ZAVREL_SCALE 1
# The centres of three keys of the Keypad tab.
KEY_1, KEY_5, KEY_9 = (57, 171), (160, 242), (263, 313)


class Failure(Exception):
    pass


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise Failure("timed out after %d s waiting for %s" % (timeout, what))


def free_port():
    # A port free for both UDP and TCP on the loopback, below the usual ephemeral range.
    for _ in range(200):
        port = random.randint(20000, 30000)
        tcp, udp = socket.socket(socket.AF_INET, socket.SOCK_STREAM), socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            tcp.bind(("127.0.0.1", port))
            udp.bind(("127.0.0.1", port))
            return port
        except OSError:
            continue
        finally:
            tcp.close()
            udp.close()
    raise Failure("no free port")


def port_answers(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


class Zavrel:
    """The application's process; collects the milestone lines it prints."""

    def __init__(self, binary, env, log_path, args=()):
        self.lines = []
        self.lock = threading.Lock()
        self.log = open(log_path, "w")
        self.process = subprocess.Popen([binary, "--print-milestones"] + list(args), env=env, stdout=subprocess.PIPE,
                                        stderr=self.log, text=True, start_new_session=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append(line.strip())

    def said(self, prefix, after=0):
        with self.lock:
            return any(line.startswith(prefix) for line in self.lines[after:])

    def count(self):
        with self.lock:
            return len(self.lines)

    def wait_for_line(self, prefix, timeout, after=0):
        wait_for(lambda: self.said(prefix, after) or self.process.poll() is not None, timeout, '"%s"' % prefix)
        if not self.said(prefix, after):
            raise Failure("zavrel ended (%s) before saying \"%s\"" % (self.process.returncode, prefix))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


class Screen:
    """The X display: pointer, keys and pictures of the window. Grabs take the display's top-left
    width x height (the upright window's size unless a test's display is larger, as for a screen that
    turns landscape)."""

    def __init__(self, display, shots, width=WIDTH, height=HEIGHT, grab=screen_grab.grab):
        self.grab = grab
        self.env = dict(os.environ, DISPLAY=display)
        self.display = display
        self.shots = shots
        self.count = 0
        self.width, self.height = width, height

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, check=True, timeout=60)

    def click(self, x, y):
        self.xdotool("mousemove", x, y, "click", 1)

    def swipe_left(self, y):
        self.xdotool("mousemove", 280, y, "mousedown", 1)
        for x in (250, 200, 150, 100, 60, 40):
            self.xdotool("mousemove", x, y)
        self.xdotool("mouseup", 1)

    def pixels(self):
        """The picture as rgb24 bytes, the same bytes as ffmpeg's x11grab gave, pointer and all."""
        try:
            return self.grab(self.display, self.width, self.height)
        except screen_grab.GrabError as e:
            raise Failure(str(e))

    def save(self, name):
        self.count += 1
        path = os.path.join(self.shots, "%02d-%s.png" % (self.count, name))
        screen_grab.write_png(path, self.pixels(), self.width, self.height)
        return path

    def color_near(self, x, y, rgb, tolerance=12):
        raw = self.pixels()
        i = (y * self.width + x) * 3
        return all(abs(raw[i + k] - rgb[k]) <= tolerance for k in range(3))

    def find(self, matches, top=0):
        """The centre of the pixels whose colour matches (from row `top` down), or None."""
        box = self.bounds(matches, top)
        return ((box[0] + box[2]) // 2, (box[1] + box[3]) // 2) if box else None

    def bounds(self, matches, top=0):
        """The box (left, top, right, bottom) around the pixels whose colour matches (from row `top`
        down), or None."""
        raw = self.pixels()
        xs, ys = [], []
        for y in range(top - top % 2, self.height, 2):
            row = y * self.width * 3
            for x in range(0, self.width, 2):
                i = row + x * 3
                if matches(raw[i], raw[i + 1], raw[i + 2]):
                    xs.append(x)
                    ys.append(y)
        if len(xs) < 20:
            return None
        return min(xs), min(ys), max(xs), max(ys)


# The threads a sound device keeps while it runs (clock, unit, player, file writer).
AUDIO_THREADS = ("audio-device", "audio-unit", "audio-player", "audio-file")


def audio_threads(pid):
    """The process's audio threads now: {thread id: its wake-ups so far}."""
    found = {}
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return found
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/comm" % (pid, tid)) as f:
                if f.read().strip() not in AUDIO_THREADS:
                    continue
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        found[tid] = int(line.split()[1])
        except OSError:
            continue  # the thread ended meanwhile
    return found


class AudioWatch:
    """Looks at the process's audio threads every few milliseconds from start() on: whether any ran,
    and every wake-up of one seen after mark_idle()."""

    def __init__(self, pid):
        self.pid = pid
        self.lock = threading.Lock()
        self.seen = False
        self.idle = False
        self.woke_when_idle = {}  # thread id: wake-ups counted since the idle mark
        self.baseline = {}
        self.running = True
        self.thread = threading.Thread(target=self._watch, daemon=True)

    def start(self):
        self.thread.start()

    def _watch(self):
        while self.running:
            now = audio_threads(self.pid)
            with self.lock:
                self.seen = self.seen or bool(now)
                if self.idle:
                    for tid, n in now.items():
                        # A thread first seen after the mark has woken at least once since.
                        woke = n - self.baseline[tid] if tid in self.baseline else max(n, 1)
                        if woke:
                            self.woke_when_idle[tid] = woke
            time.sleep(0.005)

    def ran(self):
        with self.lock:
            return self.seen

    def mark_idle(self):
        with self.lock:
            self.idle = True
            self.baseline = audio_threads(self.pid)

    def stop(self):
        self.running = False
        self.thread.join()
        with self.lock:
            return dict(self.woke_when_idle)


def start_display(start, log_path, width=WIDTH, height=HEIGHT):
    """An X server of its own. Xvfb chooses a free display number itself and writes it once it listens:
    choosing one here raced with other tests' servers (a number free when looked at was taken when
    Xvfb bound it, and the probe then reached the other server, which went away later). -noreset: by
    default the server starts over each time its last client leaves, as each xdotool call and each
    grab does, and a client connecting meanwhile may be turned away. A display larger than the window
    (width x height) leaves room for a screen that turns landscape."""
    read_end, write_end = os.pipe()
    try:
        with open(log_path, "w") as log:
            start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (width, height),
                   "-nolisten", "tcp", "-noreset"], stdout=log, stderr=subprocess.STDOUT, pass_fds=(write_end,))
    finally:
        os.close(write_end)
    with os.fdopen(read_end) as numbers:
        ready, _, _ = select.select([numbers], [], [], 60)
        number = numbers.readline().strip() if ready else ""
    if not number.isdigit():
        raise Failure("no X display could be started")
    return ":" + number


def resources_for_loopback(source_dir, folder):
    """The real resources, with the default settings' operator hosts turned to 127.0.0.1."""
    real = os.path.join(source_dir, "resources")
    os.makedirs(folder)
    for name in os.listdir(real):
        if name != "DefaultSetting.plist":
            os.symlink(os.path.join(real, name), os.path.join(folder, name))
    with open(os.path.join(real, "DefaultSetting.plist")) as f:
        text = f.read()
    text = re.sub(r"[A-Za-z0-9.-]*example\.com", "127.0.0.1", text)
    with open(os.path.join(folder, "DefaultSetting.plist"), "w") as f:
        f.write(text)


def through_introduction(app, screen):
    """The first launch shows the introduction: three pages, "Got it" on the last."""
    wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^zavrel$"], env=screen.env,
                                    capture_output=True).returncode == 0, 60, "the window")
    wait_for(lambda: screen.find(lambda r, g, b: b > 90 and r < 80), 60, "the introduction")
    screen.save("introduction")
    for _ in range(20):
        if app.said("login shown"):
            break
        # A swipe turns one page; "Got it" shows on the last. Swiping again while a page still
        # moves does no harm, so the loop only waits on the login screen.
        screen.swipe_left(300)
        screen.click(160, 533)
        try:
            app.wait_for_line("login shown", 3)
        except Failure:
            pass
    app.wait_for_line("login shown", 30)


def sign_in(app, screen, port, user="1001", shot=False, click_first=True):
    """The login screen: a click into the user id (or none: a new user's empty id has the keyboard as
    the screen opens), then the return key leads from field to field (the form may move while a field
    is edited; it is back in place once editing ends)."""
    before = app.count()
    if click_first:
        screen.click(160, 316)
    for text in (user, "secret", "127.0.0.1:%d" % port):
        screen.xdotool("key", "ctrl+a")
        screen.xdotool("type", "--delay", 20, text)
        screen.xdotool("key", "Return")
    login_green = (51, 153, 64)
    try:
        # Return in the last field may sign in by itself.
        wait_for(lambda: app.said("signed in", before) or screen.color_near(30, 466, login_green), 30,
                 "the Login button in place")
    except Failure:
        screen.save("login-not-in-place")
        raise
    if shot:
        screen.save("login-typed")
    if not app.said("signed in", before):
        screen.click(86, 479)
    app.wait_for_line("signed in", 90, before)


class Starter:
    """Starts processes, each in a session of its own, and keeps them (in .processes) for stop_all."""

    def __init__(self):
        self.processes = []

    def __call__(self, args, **kw):
        p = subprocess.Popen(args, start_new_session=True, **kw)
        self.processes.append(p)
        return p


def run(binary, source_dir, work, shots, signed_in=None):
    """The walk; with signed_in, that function (app, screen, registrar port) takes over once signed in."""
    start = Starter()
    started = start.processes

    try:
        # The contacts row of the README: the operator fake, then the registrar line it prints (on a
        # free port), which names the operator's web API to the client.
        operator_log = os.path.join(work, "operator.log")
        start([os.path.join(os.path.dirname(os.path.dirname(binary)), "tests", "fixtures", "zavrel-local-operator")],
              stdout=open(operator_log, "w"), stderr=subprocess.STDOUT)

        def registrar_line():
            with open(operator_log, errors="replace") as f:
                found = re.search(r"registrar that names it: (scripts/local-registrar .*)", f.read())
            return found.group(1).split() if found else None

        registrar = wait_for(registrar_line, 60, "the operator's registrar line")
        port = free_port()
        registrar[1] = str(port)
        registrar_log = open(os.path.join(work, "registrar.log"), "w")
        start([os.path.join(source_dir, registrar[0])] + registrar[1:], stdout=registrar_log,
              stderr=subprocess.STDOUT)
        wait_for(lambda: port_answers(port), 60, "the registrar on port %d" % port)

        display = start_display(start, os.path.join(work, "xvfb.log"))
        screen = Screen(display, shots)

        home = os.path.join(work, "home")
        os.makedirs(home)
        resources = os.path.join(work, "resources")
        resources_for_loopback(source_dir, resources)
        env = dict(os.environ, DISPLAY=display, ZAVREL_HOME=home, ZAVREL_RESOURCES=resources,
                   ZAVREL_AUDIO_DEVICE="null", ZAVREL_CAMERA="none", ZAVREL_KEYCHAIN="file", ZAVREL_SCALE="1")
        for key in ("QT_QPA_PLATFORM", "XDG_DATA_HOME"):
            env.pop(key, None)
        app = Zavrel(binary, env, os.path.join(work, "zavrel.log"))
        started.append(app.process)

        through_introduction(app, screen)
        # The browser engine is loaded by the first page with scripts, the PDF reader by the first
        # document, zbar by the first scan and ZeroMQ by the first whiteboard: the login screen needs none.
        with open("/proc/%d/maps" % app.process.pid) as f:
            maps = f.read()
        for library, what in (("libQt5WebEngine", "Qt WebEngine"), ("libpoppler", "poppler"), ("libzbar", "zbar"),
                              ("libzmq", "ZeroMQ")):
            if library in maps:
                raise Failure("%s is loaded at the login screen" % what)

        # As the README's first row has it: the id typed as the screen opens, with no click first.
        sign_in(app, screen, port, shot=True, click_first=False)
        screen.save("signed-in")
        if signed_in:
            signed_in(app, screen, port)
            return

        # Signed in, the client has the operator's company: its five groups and their people.
        def company():
            # The account's own file: contact3_<id>@<server>.db.
            found = [n for n in os.listdir(home) if n.startswith("contact3_") and n.endswith(".db")]
            if len(found) != 1:
                return None
            path = os.path.join(home, found[0])
            try:
                with sqlite3.connect("file:%s?mode=ro" % path, uri=True, timeout=5) as db:
                    groups = db.execute("SELECT count(*) FROM groupTree").fetchone()[0]
                    people = db.execute("SELECT count(DISTINCT user_id) FROM groupUser").fetchone()[0]
            except sqlite3.Error:
                return None
            return (groups, people) if groups == 5 and people == 12 else None

        wait_for(company, 60, "the operator's five company groups and twelve people in the contacts file")

        # The Keypad, the tab bar's third item: each key tapped plays its tone. Once the tones have
        # ended the idle program runs no audio: the device closes with its threads, and none of them
        # wakes again for the rest of the walk (a key tone once left the device running for good).
        if audio_threads(app.process.pid):
            raise Failure("audio threads run before any key: %s" % audio_threads(app.process.pid))
        screen.click(WIDTH // 2, HEIGHT - 20)
        key_face = (236, 238, 241)
        wait_for(lambda: screen.color_near(KEY_5[0] - 30, KEY_5[1], key_face), 30, "the Keypad's keys")
        watch = AudioWatch(app.process.pid)
        watch.start()
        try:
            for key in (KEY_1, KEY_5, KEY_9):
                screen.click(*key)
            wait_for(watch.ran, 30, "an audio thread for the key tones")
            wait_for(lambda: not audio_threads(app.process.pid), 30, "the audio threads to end after the tones")
            watch.mark_idle()
            screen.save("keypad-typed")
        except Failure:
            watch.stop()
            raise

        # Settings is the last tab; a tab bar that keeps five items puts it second in the "More" list
        # (rows of 44 points under the list's bar).
        before = app.count()
        screen.click(WIDTH - WIDTH // 12, HEIGHT - 20)
        try:
            app.wait_for_line("settings shown", 15, before)
        except Failure:
            screen.save("more")
            screen.click(WIDTH // 2, 44 + 44 + 22)
            app.wait_for_line("settings shown", 30, before)
        screen.save("settings")

        # The red Logout button is at the bottom of the table: scrolled into view, then clicked.
        def logout_button():
            return screen.find(lambda r, g, b: r > 200 and g < 60 and b < 60)

        for _ in range(30):
            if logout_button():
                break
            screen.xdotool("mousemove", 160, 300, "click", 5)
        wait_for(logout_button, 30, "the Logout button")
        # To the end of the table: the whole button shows above the tab bar. The wheel past the end
        # pulls the table as a drag does, and it springs back once the wheel rests: the button is
        # clicked where it stays.
        for _ in range(5):
            screen.xdotool("mousemove", 160, 300, "click", 5)
        last = [None]

        def logout_whole():
            box = screen.bounds(lambda r, g, b: r > 200 and g < 60 and b < 60)
            whole = box if box and box[3] - box[1] >= 30 and box[3] < HEIGHT - 49 else None
            settled = whole is not None and whole == last[0]
            last[0] = whole
            if not settled:
                time.sleep(0.3)
            return whole if settled else None

        try:
            box = wait_for(logout_whole, 30, "the whole Logout button above the tab bar")
        except Failure:
            screen.save("settings-logout-hidden")
            raise
        where = ((box[0] + box[2]) // 2, (box[1] + box[3]) // 2)
        screen.save("settings-logout")
        woke = watch.stop()
        if woke:
            raise Failure("audio threads woke after the key tones had ended, while idle: %s" % woke)
        before = app.count()
        screen.click(*where)
        app.wait_for_line("signed out", 60, before)
        # The login screen fades in over its own blue.
        wait_for(lambda: screen.find(lambda r, g, b: abs(r - 28) < 8 and abs(g - 84) < 8 and abs(b - 140) < 8), 30,
                 "the login screen's colour")
        screen.save("logged-out")

        crashes = [n for n in os.listdir(os.path.join(home, "CrashReports")) if n.startswith("crash-")] \
            if os.path.isdir(os.path.join(home, "CrashReports")) else []
        if crashes:
            raise Failure("crash reports: %s" % crashes)
        if app.process.poll() is not None:
            raise Failure("zavrel ended early (%s)" % app.process.returncode)

        # Signed in again, a SIGTERM (a desktop session's logout) ends zavrel as closing its window
        # does: the account is unregistered at the registrar ("expires=0") and the exit is clean.
        sign_in(app, screen, port)
        screen.save("signed-in-again")

        def unregisters():
            with open(os.path.join(work, "registrar.log"), errors="replace") as f:
                return sum(1 for line in f if "REGISTER accepted" in line and "expires=0" in line)

        unregistered_before = unregisters()
        app.process.send_signal(signal.SIGTERM)
        try:
            code = app.process.wait(60)
        except subprocess.TimeoutExpired:
            raise Failure("zavrel did not end within 60 s of SIGTERM")
        if code != 0:
            raise Failure("zavrel ended with %s after SIGTERM" % code)
        wait_for(lambda: unregisters() > unregistered_before, 30, "the un-REGISTER at the registrar")
        app.stop()
    finally:
        stop_all(started)


def stop_all(processes):
    """Ends the processes started (each in a session of its own), the last started first."""
    for p in reversed(processes):
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                p.wait(30)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()


def missing_tools(tools):
    """Says which tool is missing, as a failed run, and returns True; False when all are there."""
    for tool in tools:
        if not shutil.which(tool):
            print("missing %s (scripts/install-deps installs it)" % tool)
            print("0 passed, 1 failed")
            return True
    return False


def reported(walk, work, shots, logs):
    """Runs the walk and says how it went: on a failure, why, with the last lines of each log in the
    work folder. Returns the exit code."""
    try:
        walk()
    except Exception as error:  # noqa: BLE001 - every failure is reported the same way
        print("FAILED: %s" % error)
        for name in logs:
            path = os.path.join(work, name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    print("---- %s (last lines)\n%s" % (name, "".join(f.readlines()[-40:])))
        print("screenshots in %s" % shots)
        print("0 passed, 1 failed")
        return 1
    print("screenshots in %s" % shots)
    print("1 passed, 0 failed")
    return 0


def walk_from_command_line(usage, prefix, shots_variable, walk, logs):
    """A two-argument test's main (ZAVREL_BINARY SOURCE_DIR): the tools checked, a new work folder and
    the screenshots' folder ($shots_variable, else one in the work folder), then
    walk(binary, source_dir, work, shots) reported with the logs named. Returns the exit code."""
    if len(sys.argv) != 3:
        print(usage)
        return 2
    binary, source_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if missing_tools(("Xvfb", "xdotool", "ffmpeg", "kamailio")):
        return 1
    work = tempfile.mkdtemp(prefix=prefix)
    shots = os.environ.get(shots_variable) or os.path.join(work, "screenshots")
    os.makedirs(shots, exist_ok=True)
    return reported(lambda: walk(binary, source_dir, work, shots), work, shots, logs)


def main():
    folders = []

    def walk(binary, source_dir, work, shots):
        folders.append(work)
        run(binary, source_dir, work, shots)

    code = walk_from_command_line(__doc__, "zavrel-e2e.", "ZAVREL_E2E_SCREENSHOTS", walk,
                                  ("zavrel.log", "registrar.log", "xvfb.log"))
    if code == 0 and folders and not os.environ.get("ZAVREL_KEEP_HOME"):
        shutil.rmtree(os.path.join(folders[0], "home"), ignore_errors=True)
    return code


if __name__ == "__main__":
    sys.exit(main())
