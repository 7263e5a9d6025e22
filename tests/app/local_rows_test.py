#!/usr/bin/env python3
"""The push-to-talk row of the README, as a new user follows it, in a network namespace of its own:
scripts/local-ptt --home HOME PORT points the data folder HOME at its chat server and starts the
registrar that names the push-to-talk server, the room's voice server and the floor server; the real
zavrel started on HOME with --ptt ptt1 under Xvfb goes through the introduction, is signed in as 1001
at 127.0.0.1:PORT, and then joins the room's push-to-talk session: its call to the room reaches the
helper's voice server, which answers it; the terminal meanwhile shows no platform OpenGL notice. The
helpers run against the build under test (ZAVREL_LOCAL_BUILD).
Screenshots go to $ZAVREL_ROWS_SCREENSHOTS, else to a temporary folder. Prints "N passed, N failed".

usage: local_rows_test.py ZAVREL_BINARY SOURCE_DIR
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import end_to_end_test as e2e  # noqa: E402


def text_of(path):
    with open(path, errors="replace") as f:
        return f.read()


def walk(binary, source_dir, work, shots):
    start = e2e.Starter()
    started = start.processes

    try:
        home = os.path.join(work, "home")
        os.makedirs(home)
        port = e2e.free_port()
        ptt_log = os.path.join(work, "ptt.log")
        build = os.path.dirname(os.path.dirname(binary))
        start([os.path.join(source_dir, "scripts", "local-ptt"), "--home", home, str(port)],
              stdout=open(ptt_log, "w"), stderr=subprocess.STDOUT, env=dict(os.environ, ZAVREL_LOCAL_BUILD=build))
        e2e.wait_for(lambda: "data folder %s points at it" % home in text_of(ptt_log), 120,
                     "scripts/local-ptt to point the data folder at its chat server")

        display = e2e.start_display(start, os.path.join(work, "xvfb.log"))
        screen = e2e.Screen(display, shots)
        resources = os.path.join(work, "resources")
        e2e.resources_for_loopback(source_dir, resources)
        env = dict(os.environ, DISPLAY=display, ZAVREL_HOME=home, ZAVREL_RESOURCES=resources,
                   ZAVREL_AUDIO_DEVICE="null", ZAVREL_CAMERA="none", ZAVREL_KEYCHAIN="file", ZAVREL_SCALE="1")
        for key in ("QT_QPA_PLATFORM", "XDG_DATA_HOME", "ZAVREL_LOCAL_BUILD"):
            env.pop(key, None)
        app = e2e.Zavrel(binary, env, os.path.join(work, "zavrel.log"), ["--ptt", "ptt1"])
        started.append(app.process)
        e2e.through_introduction(app, screen)
        e2e.sign_in(app, screen, port)
        # The voice server, registered under the room's name, answers zavrel's call to the room.
        found = re.search(r"recording into (\S+)/heard\.wav", text_of(ptt_log))
        if not found:
            raise e2e.Failure("scripts/local-ptt named no voice server folder")
        voice_log = os.path.join(found.group(1), "baresip.log")
        try:
            e2e.wait_for(lambda: os.path.exists(voice_log) and "Call established: sip:01001@" in text_of(voice_log),
                         90, "the room's voice server to answer zavrel's push-to-talk call")
        finally:
            screen.save("push-to-talk")
            if os.path.exists(voice_log):
                with open(os.path.join(work, "voice.log"), "w") as copy:
                    copy.write(text_of(voice_log))
        # A start on a desktop leaves in the terminal only what the user can act on: the platform's
        # notice that it makes no OpenGL context (every view is drawn without) is not among it.
        if "Cannot create platform OpenGL context" in text_of(os.path.join(work, "zavrel.log")):
            raise e2e.Failure("the default log carries the platform's OpenGL notice")
    finally:
        e2e.stop_all(started)


def main():
    return e2e.walk_from_command_line(__doc__, "zavrel-rows.", "ZAVREL_ROWS_SCREENSHOTS", walk,
                                      ("ptt.log", "voice.log", "zavrel.log", "xvfb.log"))


if __name__ == "__main__":
    sys.exit(main())
