#!/usr/bin/env python3
"""However zavrel ends while a call is up, the call ends at the peer. The real program, signed in under
Xvfb (the end-to-end test's walk) at scripts/local-registrar and started again on its account for each
round, calls a baresip callee with --call, and is ended at a random moment of the call by one road after
the other: a SIGTERM (a service manager), a SIGINT (Ctrl-C), its window closed (WM_DELETE_WINDOW, as a
window's close button asks through a window manager), its window destroyed by another X program
(XDestroyWindow, zavrel's connection to the display staying), a desktop session's end (a SIGTERM as its
display goes) and the display gone alone (Qt then ends the process itself). The moments: while the callee
still rings (a CANCEL ends it), just as it answers, a little after the call is up, and while the callee is
held (stopped) before the INVITE reaches it and resumed after zavrel began to end, to ring or to answer
then. Each time the callee must see the call end (a BYE or a CANCEL reached it) and zavrel must end by
itself (with 0 where its display stays). Then a second signal while zavrel waits for the answer to its BYE
(the callee stopped, so none comes) ends it at once: killed by that signal. Prints "N passed, N failed" at
the end.

usage: call_end_test.py ZAVREL_BINARY SOURCE_DIR
"""
import ctypes
import ctypes.util
import math
import os
import random
import shutil
import signal
import struct
import subprocess
import sys
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import end_to_end_test as e  # noqa: E402

ROUNDS = 24
# How a program ends: "session end" is a desktop session's logout, a SIGTERM as the display goes;
# "window destroyed" is another X program destroying the window, the display staying.
ROADS = ("SIGTERM", "SIGINT", "window closed", "window destroyed", "session end", "display gone")
DISPLAY_ROADS = ("session end", "display gone")  # on an X server of their own
# When, in the call: the callee rings; it answers; the call is up; the callee is held before the INVITE
# reaches it (resumed after zavrel began to end) and then rings or answers.
MOMENTS = ("ringing", "answering", "up", "held, rings", "held, answers")


def text_of(path):
    with open(path, errors="replace") as f:
        return f.read()


class Callee:
    """baresip registered as 01002 at the registrar, answering when told to; reads its own output."""

    def __init__(self, start, folder, port):
        os.makedirs(folder)
        with open(os.path.join(folder, "config"), "w") as f:
            f.write("sip_listen 127.0.0.1:0\nnet_interface 127.0.0.1\nmodule_path /usr/lib/baresip/modules\n"
                    "module stdio.so\nmodule g711.so\nmodule aufile.so\nmodule_app account.so\n"
                    "module_app menu.so\naudio_source aufile,%s/tone.wav\naudio_player aufile,%s/received.wav\n"
                    "ausrc_srate 8000\nauplay_srate 8000\nausrc_channels 1\nauplay_channels 1\n" % (folder, folder))
        # What it sends: a tone, longer than any call of the test.
        with wave.open(os.path.join(folder, "tone.wav"), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(8000)
            w.writeframes(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * n / 8000)))
                                   for n in range(8000)) * 120)
        with open(os.path.join(folder, "accounts"), "w") as f:
            f.write("<sip:01002@127.0.0.1:%d>;auth_pass=secret;regint=300\n" % port)
        self.output = os.path.join(folder, "output.txt")
        self.process = start(["baresip", "-f", folder], stdin=subprocess.PIPE, stdout=open(self.output, "w"),
                             stderr=subprocess.STDOUT, text=True)
        e.wait_for(lambda: "200 OK" in text_of(self.output) or self.process.poll() is not None, 30,
                   "baresip registered as 01002")
        if self.process.poll() is not None:
            raise e.Failure("baresip ended: %s" % text_of(self.output)[-2000:])

    def count(self, what):
        return text_of(self.output).count(what)

    def calls(self):
        return self.count("Incoming call from")

    def ended(self):
        # Its call ended by the caller: "Call with ... terminated", or "session closed" for one that rang.
        text = text_of(self.output)
        return text.count(" terminated (duration") + text.count("session closed")

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()


class _ClientMessage(ctypes.Structure):
    """XClientMessageEvent, padded to the size of an XEvent."""
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def on_display(display, act):
    """Runs act(x11, dpy) as another X program on the display, Xlib through ctypes."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise e.Failure("cannot open the display %s" % display)
    try:
        act(x11, dpy)
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


def close_window(display, window):
    """What a window's close button asks through the window manager: WM_DELETE_WINDOW to the window."""
    def act(x11, dpy):
        event = _ClientMessage(type=33, send_event=1, display=dpy, window=window, format=32,
                               message_type=x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0))
        event.l[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
    on_display(display, act)


def destroy_window(display, window):
    """What another program that destroys windows does (a script, a session's clean-up): XDestroyWindow
    on it, while zavrel's own connection to the display stays."""
    on_display(display, lambda x11, dpy: x11.XDestroyWindow(dpy, window))


def main_window(env, pid):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^zavrel$"], env=env,
                           capture_output=True, text=True).stdout.split()
    return int(found[0]) if found else None


class Round:
    """One zavrel calling the callee, on the walk's display or, for the roads that take the display away,
    on an X server of its own."""

    def __init__(self, binary, work, env, i, road):
        self.road = road
        self.started = []
        self.env = env
        if road in DISPLAY_ROADS:

            def own(args, **kw):
                p = subprocess.Popen(args, start_new_session=True, **kw)
                self.started.append(p)
                return p

            self.env = dict(env, DISPLAY=e.start_display(own, os.path.join(work, "xvfb-%02d.log" % i)))
        self.app = e.Zavrel(binary, self.env, os.path.join(work, "zavrel-%02d.log" % i), ["--call", "01002"])

    def end(self):
        if self.road == "SIGTERM":
            self.app.process.send_signal(signal.SIGTERM)
        elif self.road == "SIGINT":
            self.app.process.send_signal(signal.SIGINT)
        elif self.road in ("window closed", "window destroyed"):
            act = close_window if self.road == "window closed" else destroy_window
            act(self.env["DISPLAY"], e.wait_for(lambda: main_window(self.env, self.app.process.pid), 30,
                                                "zavrel's window"))
        else:
            # A desktop session's end: SIGTERM to its programs as their display goes; or the display alone.
            if self.road == "session end":
                self.app.process.send_signal(signal.SIGTERM)
            self.started[0].kill()

    def stop(self):
        self.app.stop()
        e.stop_all(self.started)


def hang_report(pid, log_path):
    """Where a zavrel that does not end stands: its threads' stacks (when gdb is there) and its log's end."""
    parts = []
    if shutil.which("gdb"):
        try:
            stacks = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 12"],
                                    capture_output=True, text=True, timeout=120).stdout
            frames = [line for line in stacks.splitlines() if line.startswith(("#", "Thread"))]
            parts.append("---- its threads\n" + "\n".join(frames))
        except subprocess.TimeoutExpired:
            parts.append("---- gdb did not answer")
    if os.path.exists(log_path):
        with open(log_path, errors="replace") as f:
            parts.append("---- %s (last lines)\n%s" % (os.path.basename(log_path), "".join(f.readlines()[-40:])))
    return "\n".join(parts)


def rounds(binary, work, env, callee, registrar_log, log):
    """The calls, each ended by the next road at a random moment; returns the failures."""
    failures = []
    seed = os.environ.get("ZAVREL_CALL_END_SEED") or str(random.randrange(1 << 30))
    log.write("seed %s (ZAVREL_CALL_END_SEED repeats it)\n" % seed)
    rng = random.Random(seed)
    for i in range(ROUNDS):
        road = ROADS[i % len(ROADS)]
        moment = rng.choice(MOMENTS)
        calls, ended, established = callee.calls(), callee.ended(), callee.count("Call established")
        invites = text_of(registrar_log).count("INVITE: from=01001")
        held = moment.startswith("held")
        callee.command("/answermode %s" % ("auto" if moment == "held, answers" else "manual"))
        e.wait_for(lambda: callee.count("Answer mode changed") > i, 30, "the callee's answer mode")
        if held:
            callee.process.send_signal(signal.SIGSTOP)
        one = Round(binary, work, env, i, road)
        app = one.app
        try:
            if held:
                e.wait_for(lambda: text_of(registrar_log).count("INVITE: from=01001") > invites or
                           app.process.poll() is not None, 90, "zavrel's call at the registrar")
            else:
                e.wait_for(lambda: callee.calls() > calls or app.process.poll() is not None, 90,
                           "zavrel's call at the callee")
            if app.process.poll() is not None:
                raise e.Failure("round %d: zavrel ended (%s) before its call" % (i, app.process.returncode))
            if held:
                # The callee answers nothing yet: zavrel ends while its INVITE waits, then hears the
                # callee ring (a CANCEL is due) or answer (an ACK and a BYE are due) while it ends.
                time.sleep(rng.uniform(0, 0.3))
                one.end()
                time.sleep(rng.uniform(0, 2.5))
                callee.process.send_signal(signal.SIGCONT)
            else:
                if moment == "ringing":
                    time.sleep(rng.uniform(0, 0.5))
                elif moment == "answering":
                    callee.command("a")
                    time.sleep(rng.uniform(0, 0.15))
                else:
                    callee.command("a")
                    e.wait_for(lambda: callee.count("Call established") > established, 30,
                               "the call up at the callee")
                    time.sleep(rng.uniform(0, 1.5))
                one.end()
            try:
                code = app.process.wait(60)
            except subprocess.TimeoutExpired:
                raise e.Failure("round %d: zavrel did not end within 60 s (%s)\n%s" %
                                (i, road, hang_report(app.process.pid, os.path.join(work, "zavrel-%02d.log" % i))))
            try:
                e.wait_for(lambda: callee.ended() > ended, 20, "the call's end at the callee")
                seen = True
            except e.Failure:
                seen = False
            log.write("round %2d: %-16s while %-13s: exit %s, the callee %s\n"
                      % (i, road, moment, code, "saw the call end" if seen else "KEPT THE CALL"))
            log.flush()
            if not seen:
                failures.append("round %d (%s while %s): the callee kept the call" % (i, road, moment))
                callee.command("b")  # the next round starts without it
                try:
                    e.wait_for(lambda: callee.ended() > ended, 10, "the callee's own hang-up")
                except e.Failure:
                    pass
            # Qt ends a program whose display is gone itself, with 1, while other threads may still run
            # (what the exit then does to them is not this test's matter).
            elif road not in DISPLAY_ROADS and code != 0:
                failures.append("round %d (%s while %s): zavrel ended with %s" % (i, road, moment, code))
        finally:
            callee.process.send_signal(signal.SIGCONT)
            one.stop()
    return failures


def second_signal(binary, work, env, callee):
    """A second SIGTERM while zavrel waits for the answer to its BYE ends it at once, by that signal."""
    established = callee.count("Call established")
    callee.command("/answermode auto")
    app = e.Zavrel(binary, dict(env, ZAVREL_DEBUG="1"), os.path.join(work, "zavrel-second.log"), ["--call", "01002"])
    try:
        e.wait_for(lambda: callee.count("Call established") > established, 90, "the call up at the callee")
        # The callee stops: no answer to the BYE comes, and zavrel waits for one.
        callee.process.send_signal(signal.SIGSTOP)
        app.process.send_signal(signal.SIGTERM)
        e.wait_for(lambda: "waiting up to" in text_of(app.log.name) or app.process.poll() is not None, 30,
                   "zavrel waiting for its BYE's answer")
        if app.process.poll() is not None:
            raise e.Failure("zavrel ended (%s) without waiting for its BYE's answer" % app.process.returncode)
        app.process.send_signal(signal.SIGTERM)
        code = app.process.wait(60)
        if code != -signal.SIGTERM:
            raise e.Failure("a second SIGTERM while waiting: zavrel ended with %s, not by the signal" % code)
    finally:
        callee.process.send_signal(signal.SIGCONT)
        app.stop()


def walk(binary, source_dir, work, shots, log):
    start = e.Starter()
    started = start.processes
    envs = []
    plain = e.Zavrel

    class Noting(e.Zavrel):
        def __init__(self, binary, env, log_path, args=()):
            envs.append(env)
            super().__init__(binary, env, log_path, args)

    def signed_in(app, screen, port):
        callee = Callee(start, os.path.join(work, "baresip"), port)
        # Signed in once; each round's start signs in by itself (the account is kept) and calls.
        app.process.send_signal(signal.SIGTERM)
        if app.process.wait(60) != 0:
            raise e.Failure("zavrel ended with %s after SIGTERM" % app.process.returncode)
        registrar_log = os.path.join(work, "registrar.log")
        failures = rounds(binary, work, envs[0], callee, registrar_log, log)
        if failures:
            raise e.Failure("%d of %d calls stayed up at the peer or ended badly:\n  %s"
                            % (len(failures), ROUNDS, "\n  ".join(failures)))
        second_signal(binary, work, envs[0], callee)

    e.Zavrel = Noting
    try:
        e.run(binary, source_dir, work, shots, signed_in)
    finally:
        e.Zavrel = plain
        e.stop_all(started)


def main():
    def logged_walk(binary, source_dir, work, shots):
        if e.missing_tools(("baresip",)):
            raise e.Failure("baresip is missing")
        with open(os.path.join(work, "rounds.txt"), "w") as log:
            try:
                walk(binary, source_dir, work, shots, log)
            finally:
                print(text_of(log.name), end="")

    return e.walk_from_command_line(__doc__, "zavrel-call-end.", "ZAVREL_CALL_END_SCREENSHOTS", logged_walk,
                                    ("registrar.log", "baresip/output.txt", "zavrel.log"))


if __name__ == "__main__":
    sys.exit(main())
