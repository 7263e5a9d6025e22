#!/usr/bin/env python3
"""Two zavrels, as two users of one service meet: the real program twice, each in an X server of its
own (Xvfb) with its own data folder, signed in as 01001 (Alice) and 01002 (Bob) at
scripts/local-registrar. Each camera shows a marked still (a red band along the top, a blue one down
the left: ZAVREL_CAMERA=picture:FILE). Alice starts with --call 01002; Bob clicks Accept; each window
must then show the other's picture upright (the red band wide at the top, the blue one tall at the
left), and each one's sound device, a pair of files (ZAVREL_AUDIO_DEVICE=file:IN.wav:OUT.wav) whose
input is a tone of its own, must play the other's tone; Alice quitting closes Bob's page. Then Alice starts again on her data folder and the two
text each other from the chat that the Keypad's message key opens: each text shows as a new bubble on
the other's window, and the sender's history database (NgnDataBase_<profile>.db) keeps it "Delivered"
(32) while the other's chat is not open and "Seen" (128) once it shows it; the chat server
(zavrel-local-xmpp, prosody) carries the receipts. Clicks go through xdotool, pictures are grabbed with
ffmpeg and kept as PNG files ($ZAVREL_TWO_SCREENSHOTS, else a folder in the temporary directory).
Prints "N passed, N failed" at the end.

usage: two_instances_test.py ZAVREL_BINARY SOURCE_DIR
"""
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import end_to_end_test as e2e  # noqa: E402
from end_to_end_test import Failure, wait_for, WIDTH, HEIGHT  # noqa: E402


# The Keypad's keys by digit (rows 71 points apart, columns 103 apart) and its message key, the first of
# the action row below the keys.
KEYS = {d: (57 + 103 * ((int(d) - 1) % 3), 171 + 71 * ((int(d) - 1) // 3)) for d in "123456789"}
KEYS["0"] = (160, 171 + 71 * 3)
MESSAGE_KEY = (44, 171 + 71 * 4)
CHAT_BAR_TOP = 475  # the chat's text bar, over the tab bar
INCOMING, DELIVERED, SEEN = 2, 32, 128


def marked_picture(path):
    """A grey 320 x 240 still with a red band along its top and a blue band down its left, below the red."""
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=0x808080:s=320x240",
                    "-vf", "drawbox=x=0:y=0:w=60:h=240:color=0x0000ff:t=fill,"
                           "drawbox=x=0:y=0:w=320:h=50:color=0xff0000:t=fill",
                    "-frames:v", "1", path], check=True, timeout=60)


# Each side's microphone plays a tone of its own (ZAVREL_AUDIO_DEVICE=file:IN.wav:OUT.wav), away from
# the dial and ring tones.
TONES = {"alice": 900, "bob": 1500}


def tone(path, frequency):
    """Three minutes of a sine at 16 kHz, mono: longer than the test runs, so the microphone never falls silent."""
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=%d:sample_rate=16000:duration=180" % frequency, "-ac", "1", "-c:a", "pcm_s16le",
                    path], check=True, timeout=60)


def share_at(samples, frequency, rate):
    """The part of the samples' energy at the frequency (Goertzel): near 1 for a pure tone, near 0 without it."""
    import math
    coefficient = 2 * math.cos(2 * math.pi * frequency / rate)
    s1 = s2 = 0.0
    for x in samples:
        s1, s2 = x + coefficient * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - coefficient * s1 * s2
    energy = sum(x * x for x in samples)
    return 2 * power / (len(samples) * energy) if energy else 0.0


def heard(path, other, own):
    """Seconds of the recording (what the device played) in tenths that are the other's tone, above
    silence and clean, with none of one's own in them."""
    try:
        with wave.open(path) as w:
            rate, width, channels = w.getframerate(), w.getsampwidth(), w.getnchannels()
            data = w.readframes(w.getnframes())
    except (OSError, EOFError, wave.Error):
        return 0.0  # not made yet, or its header is being written
    if width != 2:
        raise Failure("%s holds %d-byte samples" % (path, width))
    import array
    samples = array.array("h", data[:len(data) // 2 * 2])[::channels]
    window = rate // 10
    tenths = 0
    for start in range(0, len(samples) - window + 1, window):
        part = samples[start:start + window]
        # A steady tone comes through at full level for about a second, then some 30 dB lower (the
        # sender's noise suppression takes it for noise): clear of silence, far below the input.
        loud = sum(x * x for x in part) / window > 30 ** 2
        if loud and share_at(part, other, rate) > 0.5 and share_at(part, own, rate) < 0.05:
            tenths += 1
    return tenths / 10


def red(r, g, b):
    return r > 170 and g < 90 and b < 90


def blue(r, g, b):
    return b > 170 and r < 90 and g < 90


def spread(raw, matches):
    """The mean and the standard deviation of x and y over the pixels whose colour matches (every
    second pixel of every second row), or None when fewer than 200 match."""
    xs, ys = [], []
    for y in range(0, HEIGHT, 2):
        row = y * WIDTH * 3
        for x in range(0, WIDTH, 2):
            i = row + x * 3
            if matches(raw[i], raw[i + 1], raw[i + 2]):
                xs.append(x)
                ys.append(y)
    if len(xs) < 200:
        return None

    def mean_sd(v):
        m = sum(v) / len(v)
        return m, (sum((a - m) ** 2 for a in v) / len(v)) ** 0.5

    (mx, sx), (my, sy) = mean_sd(xs), mean_sd(ys)
    return mx, my, sx, sy


def upright(screen):
    """Whether the marked picture shows upright now: the red band spread wide above the blue band, the
    blue band spread tall left of the red one. The self view, a small copy, barely moves the figures."""
    raw = screen.pixels()
    top, left = spread(raw, red), spread(raw, blue)
    if not top or not left:
        return False
    return top[2] > top[3] and left[3] > left[2] and top[1] < left[1] and left[0] < top[0]


def home_of(work, name):
    return os.path.join(work, name + "-home")


class Side:
    """One user's zavrel: its X server, data folder and process."""

    def __init__(self, name, binary, source_dir, work, shots, start, extra_args=()):
        self.name = name
        self.display = e2e.start_display(start, os.path.join(work, name + "-xvfb.log"))
        self.screen = e2e.Screen(self.display, shots)
        self.home = home_of(work, name)
        os.makedirs(self.home, exist_ok=True)
        self.microphone = os.path.join(work, name + "-microphone.wav")
        self.speaker = os.path.join(work, name + "-speaker.wav")
        tone(self.microphone, TONES[name])
        self.env = dict(os.environ, DISPLAY=self.display, ZAVREL_HOME=self.home,
                        ZAVREL_RESOURCES=os.path.join(work, "resources"),
                        ZAVREL_AUDIO_DEVICE="file:%s:%s" % (self.microphone, self.speaker),
                        ZAVREL_CAMERA="picture:" + os.path.join(work, "marked.png"), ZAVREL_KEYCHAIN="file",
                        ZAVREL_SCALE="1")
        for key in ("QT_QPA_PLATFORM", "XDG_DATA_HOME"):
            self.env.pop(key, None)
        self.binary = binary
        self.work = work
        self.log = os.path.join(work, name + ".log")
        self.app = e2e.Zavrel(binary, self.env, self.log, list(extra_args))

    def save(self, what):
        return self.screen.save(self.name + "-" + what)

    def restart(self):
        """The program again on the same data folder (after it ended): the account it keeps signs in."""
        self.app.stop()
        self.log = os.path.join(self.work, self.name + "-again.log")
        self.app = e2e.Zavrel(self.binary, self.env, self.log)

    def texts(self):
        """The one-to-one texts in the history database: [(status, text)] in the order stored."""
        rows = []
        for name in os.listdir(self.home):
            if name.startswith("NgnDataBase_") and name.endswith(".db"):
                db = sqlite3.connect("file:%s?mode=ro" % os.path.join(self.home, name), uri=True, timeout=10)
                try:
                    rows += db.execute("SELECT status, content FROM hist_event WHERE mediaType & 4 "
                                       "ORDER BY id").fetchall()
                except sqlite3.OperationalError:
                    pass  # the file is being made
                finally:
                    db.close()
        return [(status, bytes(content or b"").decode("utf-8", "replace")) for status, content in rows]

    def status(self, text):
        """The stored status of the text, or None while it is not stored."""
        found = [status for status, content in self.texts() if content == text]
        return found[-1] if found else None

    def incoming_bottom(self):
        """The lowest row of the grey bubbles of received texts in the chat's list (0 with none)."""
        raw = self.screen.pixels()
        for y in range(CHAT_BAR_TOP - 1, 44, -1):
            row = y * WIDTH * 3
            if sum(1 for x in range(0, WIDTH, 2) if raw[row + x * 3:row + x * 3 + 3] == b"\xe5\xe5\xea") > 20:
                return y
        return 0

    def open_chat(self, number):
        """The Keypad (the tab bar's middle item): the number by its keys, then the message key."""
        self.screen.click(WIDTH // 2, HEIGHT - 20)
        key_face = (236, 238, 241)
        wait_for(lambda: self.screen.color_near(e2e.KEY_5[0] - 30, e2e.KEY_5[1], key_face), 30, "the Keypad's keys")
        for digit in number:
            self.screen.click(*KEYS[digit])
        self.screen.click(*MESSAGE_KEY)
        wait_for(self.chat_shown, 30, "the chat with %s on %s's window" % (number, self.name))

    def chat_shown(self):
        """The chat's bottom bar: its grey, the white text field and the blue "+" of attachments."""
        return (self.screen.color_near(100, 480, (239, 239, 244)) and self.screen.color_near(145, 497, (255, 255, 255))
                and self.screen.color_near(20, 497, (0, 122, 255)))

    def send(self, text):
        """A text typed into the chat's field and sent with Send, right of the field."""
        self.screen.click(145, 497)
        self.screen.xdotool("type", "--delay", 20, text)
        self.screen.click(285, 497)


def run(binary, source_dir, work, shots):
    started = []

    def start(args, **kw):
        p = subprocess.Popen(args, start_new_session=True, **kw)
        started.append(p)
        return p

    try:
        port = e2e.free_port()
        registrar_log = open(os.path.join(work, "registrar.log"), "w")
        start([os.path.join(source_dir, "scripts", "local-registrar"), str(port), "1001", "secret", "1002"],
              stdout=registrar_log, stderr=subprocess.STDOUT)
        wait_for(lambda: e2e.port_answers(port), 60, "the registrar on port %d" % port)
        e2e.resources_for_loopback(source_dir, os.path.join(work, "resources"))
        # The chat server (prosody, as the operator runs it), which carries the texts' "displayed"
        # receipts; it points both data folders at itself before either program starts.
        xmpp_server = os.path.join(os.path.dirname(os.path.dirname(binary)), "tests", "messaging", "zavrel-local-xmpp")
        if not os.access(xmpp_server, os.X_OK):
            raise Failure("%s is not built" % xmpp_server)
        homes = [home_of(work, name) for name in ("alice", "bob")]
        for home in homes:
            os.makedirs(home)
        xmpp_log = os.path.join(work, "xmpp.log")
        start([xmpp_server] + [a for home in homes for a in ("--home", home)], stdout=open(xmpp_log, "w"),
              stderr=subprocess.STDOUT)

        def xmpp_ready():
            with open(xmpp_log, errors="replace") as f:
                text = f.read()
            if "did not start" in text:
                raise Failure("the chat server did not start: %s" % text.strip())
            return "XMPP server on" in text

        wait_for(xmpp_ready, 120, "the chat server")
        marked_picture(os.path.join(work, "marked.png"))

        bob = Side("bob", binary, source_dir, work, shots, start)
        started.append(bob.app.process)
        e2e.through_introduction(bob.app, bob.screen)
        e2e.sign_in(bob.app, bob.screen, port, user="1002")
        alice = Side("alice", binary, source_dir, work, shots, start, ["--call", "01002"])
        started.append(alice.app.process)
        e2e.through_introduction(alice.app, alice.screen)
        e2e.sign_in(alice.app, alice.screen, port, user="1001")

        # Bob's window rings: its green Accept.
        def accept_button():
            return bob.screen.find(lambda r, g, b: g > 150 and r < 110 and b < 110)

        try:
            where = wait_for(accept_button, 60, "Accept on Bob's ringing call")
        except Failure:
            bob.save("no-ring")
            alice.save("calling")
            raise
        bob.save("ringing")
        bob.screen.click(*where)
        for side, other in ((bob, "Alice"), (alice, "Bob")):
            try:
                wait_for(lambda: upright(side.screen), 60, "%s's picture upright on %s's window" % (other, side.name))
            except Failure:
                side.save("picture-not-upright")
                raise
            side.save("in-call")
        # Sound both ways: what each one's device plays holds the other's tone, for two seconds at least.
        for side, other in ((alice, bob), (bob, alice)):
            try:
                wait_for(lambda: heard(side.speaker, TONES[other.name], TONES[side.name]) >= 2, 60,
                         "%s's tone (%d Hz) played on %s's side" % (other.name, TONES[other.name], side.name))
            except Failure:
                raise Failure("%s (%.1f s heard)" % (sys.exc_info()[1], heard(side.speaker, TONES[other.name],
                                                                               TONES[side.name])))
        # Alice quits (SIGTERM, as a desktop logout ends it): her call ends with her, and Bob's page
        # closes by itself.
        alice.app.process.send_signal(signal.SIGTERM)
        if alice.app.process.wait(60) != 0:
            raise Failure("Alice's zavrel ended with %s after SIGTERM" % alice.app.process.returncode)
        try:
            wait_for(lambda: spread(bob.screen.pixels(), red) is None, 60, "Bob's call page to close")
        except Failure:
            bob.save("call-page-left")
            raise
        bob.save("after-call")

        # Texts: Alice back (signed in by the account she keeps), each opens the chat with the other
        # from the Keypad.
        alice.restart()
        alice.app.wait_for_line("signed in", 90)
        alice.open_chat("01002")
        # The first text reaches Bob away from the chat: delivered, and not seen until his chat shows it.
        first = "Hello Bob, are you there?"
        alice.send(first)
        try:
            wait_for(lambda: alice.status(first) == DELIVERED, 60, '"Delivered" on Alice\'s first text')
            wait_for(lambda: bob.status(first) is not None, 60, "Alice's first text stored on Bob's side")
        except Failure:
            alice.save("first-text-not-delivered")
            raise
        bob.open_chat("01001")
        conversation = [(alice, bob, first), (bob, alice, "Yes Alice, here I am."), (alice, bob, "Good, the call worked."),
                        (bob, alice, "Pictures upright both ways!")]
        for number, (sender, receiver, text) in enumerate(conversation):
            if number:
                below = receiver.incoming_bottom()
                sender.send(text)
                try:
                    wait_for(lambda: receiver.incoming_bottom() > below, 60,
                             "the text %d as a new bubble on %s's chat" % (number + 1, receiver.name))
                except Failure:
                    receiver.save("text-%d-not-shown" % (number + 1))
                    raise
            else:
                try:
                    wait_for(receiver.incoming_bottom, 60, "Alice's first text on Bob's chat")
                except Failure:
                    receiver.save("first-text-not-shown")
                    raise
            try:
                wait_for(lambda: sender.status(text) == SEEN, 60,
                         '"Seen" on %s\'s text %d once %s\'s chat shows it' % (sender.name, number + 1, receiver.name))
            except Failure:
                sender.save("text-%d-not-seen" % (number + 1))
                raise Failure("%s (stored: %s)" % (sys.exc_info()[1], sender.texts()))
            if receiver.status(text) != INCOMING:
                raise Failure("%s stored the text %d as %s, not as received" % (receiver.name, number + 1,
                                                                                  receiver.status(text)))
        alice.save("chat")
        bob.save("chat")
        for side in (alice, bob):
            if [status for status, _ in side.texts() if status != INCOMING] != [SEEN, SEEN]:
                raise Failure("%s's own texts are not all seen: %s" % (side.name, side.texts()))
        alice.app.stop()
        bob.app.stop()
    finally:
        e2e.stop_all(started)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    binary, source_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if e2e.missing_tools(("Xvfb", "xdotool", "ffmpeg", "kamailio")):
        return 1
    work = tempfile.mkdtemp(prefix="zavrel-two.")
    shots = os.environ.get("ZAVREL_TWO_SCREENSHOTS") or os.path.join(work, "screenshots")
    os.makedirs(shots, exist_ok=True)
    return e2e.reported(lambda: run(binary, source_dir, work, shots), work, shots,
                        ("alice.log", "bob.log", "registrar.log"))


if __name__ == "__main__":
    sys.exit(main())
