#!/usr/bin/env python3
"""A call to a minimised zavrel, as a person meets it: the real program signed in under Xvfb (the
end-to-end test's walk) with a window manager (openbox) and a desktop's notification service on a
session bus of its own (zavrel-local-desktop), its window minimised through the window manager (xdotool
windowminimize), then called by baresip through the same registrar. Minimised is the background: the
call is announced on the desktop and raises the badge (the window's title reads "zavrel (1)"), and the
window stays down; the notification chosen, the window comes back with the call. Screenshots go to
$ZAVREL_E2E_SCREENSHOTS, else to a temporary folder. Prints "N passed, N failed" at the end.

usage: minimised_call_test.py ZAVREL_BINARY SOURCE_DIR LOCAL_DESKTOP_BINARY
"""
import os
import shutil
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import end_to_end_test as e  # noqa: E402


def window_state(screen, window):
    """"Normal", "Iconic" or "" as the window manager reports it (WM_STATE)."""
    out = subprocess.run(["xprop", "-id", window, "WM_STATE"], env=screen.env, capture_output=True, text=True).stdout
    for word in ("Normal", "Iconic"):
        if "window state: " + word in out:
            return word
    return ""


def window_name(screen, window):
    return subprocess.run(["xdotool", "getwindowname", window], env=screen.env, capture_output=True,
                          text=True).stdout.strip()


def baresip_caller(folder, port):
    """baresip signed in as 01002 at the registrar, with stdin for its commands."""
    os.makedirs(folder)
    with open(os.path.join(folder, "config"), "w") as f:
        f.write("sip_listen 127.0.0.1:0\nnet_interface 127.0.0.1\nmodule_path /usr/lib/baresip/modules\n"
                "module stdio.so\nmodule g711.so\nmodule ausine.so\nmodule aufile.so\nmodule_app account.so\n"
                "module_app menu.so\naudio_source ausine,440\naudio_player aufile,%s/received.wav\n"
                "ausrc_srate 8000\nauplay_srate 8000\nausrc_channels 1\nauplay_channels 1\n" % folder)
    with open(os.path.join(folder, "accounts"), "w") as f:
        f.write("<sip:01002@127.0.0.1:%d>;auth_pass=secret;regint=300\n" % port)
    out = open(os.path.join(folder, "output.txt"), "w")
    peer = subprocess.Popen(["baresip", "-f", folder], stdin=subprocess.PIPE, stdout=out, stderr=subprocess.STDOUT,
                            start_new_session=True, text=True)
    e.wait_for(lambda: "200 OK" in open(out.name, errors="replace").read() or peer.poll() is not None, 30,
               "baresip registered as 01002")
    if peer.poll() is not None:
        raise e.Failure("baresip ended: %s" % open(out.name, errors="replace").read()[-2000:])
    return peer


class Desktop:
    """zavrel-local-desktop: the bus address, then the notifications it shows."""

    def __init__(self, start, binary):
        self.process = start([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        first = self.process.stdout.readline().strip()
        if not first.startswith("DBUS_SESSION_BUS_ADDRESS="):
            raise e.Failure("the desktop's services did not start: %r" % first)
        self.address = first.split("=", 1)[1]
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append(line.strip())

    def notifications(self):
        with self.lock:
            return [line for line in self.lines if line.startswith("notification ")]

    def choose(self, line):
        self.process.stdin.write("choose %s\n" % line.split()[1].rstrip(":"))
        self.process.stdin.flush()


def run(binary, source_dir, desktop_binary, work, shots):
    start = e.Starter()
    started = start.processes

    try:
        desktop = Desktop(start, desktop_binary)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = desktop.address

        def signed_in(app, screen, port):
            start(["openbox", "--sm-disable"], env=screen.env, stdout=open(os.path.join(work, "openbox.log"), "w"),
                  stderr=subprocess.STDOUT)
            window = e.wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^zavrel$"], env=screen.env,
                                                       capture_output=True, text=True).stdout.split(), 30,
                                "the window")[0]
            e.wait_for(lambda: window_state(screen, window) == "Normal", 30, "the window manager to take the window")
            caller = baresip_caller(os.path.join(work, "baresip"), port)
            started.append(caller)

            # In use, as a person leaves it: the window has the focus when it is minimised.
            screen.xdotool("windowactivate", "--sync", window)
            e.wait_for(lambda: subprocess.run(["xdotool", "getactivewindow"], env=screen.env, capture_output=True,
                                              text=True).stdout.strip() == window, 30, "the window focused")
            screen.xdotool("windowminimize", window)
            e.wait_for(lambda: window_state(screen, window) == "Iconic", 30, "the window minimised")
            if window_name(screen, window) != "zavrel":
                raise e.Failure("a badge before any call: %r" % window_name(screen, window))
            caller.stdin.write("d 01001\n")
            caller.stdin.flush()

            def notified():
                return [n for n in desktop.notifications() if "zavrel | zavrel | Audio call from" in n]

            e.wait_for(lambda: window_name(screen, window) == "zavrel (1)", 30, "the badge on the window")
            shown = e.wait_for(notified, 30, "the call's notification on the desktop")[0]
            print("shown on the desktop: %s" % shown)
            if window_state(screen, window) != "Iconic":
                raise e.Failure("the call brought the minimised window up by itself")

            # The notification chosen: the window comes back with the kept call, red End button and all.
            desktop.choose(shown)
            e.wait_for(lambda: window_state(screen, window) == "Normal", 30, "the window shown again")
            e.wait_for(lambda: screen.find(lambda r, g, b: r > 180 and g < 80 and b < 80), 30, "the call's page")
            screen.save("call-after-restore")
            caller.stdin.write("b\n")
            caller.stdin.flush()

        e.run(binary, source_dir, work, shots, signed_in)
        if len(desktop.notifications()) != 1:
            raise e.Failure("one call, one notification: %s" % desktop.notifications())
    finally:
        e.stop_all(started)


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    binary, source_dir, desktop = (os.path.abspath(a) for a in sys.argv[1:4])
    if e.missing_tools(("Xvfb", "xdotool", "xprop", "ffmpeg", "kamailio", "baresip", "openbox", "dbus-daemon")):
        return 1
    work = tempfile.mkdtemp(prefix="zavrel-minimised.")
    shots = os.environ.get("ZAVREL_E2E_SCREENSHOTS") or os.path.join(work, "screenshots")
    os.makedirs(shots, exist_ok=True)
    code = e.reported(lambda: run(binary, source_dir, desktop, work, shots), work, shots,
                        ("zavrel.log", "registrar.log", "openbox.log", "baresip/output.txt"))
    if code == 0:
        shutil.rmtree(os.path.join(work, "home"), ignore_errors=True)
    return code


if __name__ == "__main__":
    sys.exit(main())
