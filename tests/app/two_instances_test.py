#!/usr/bin/env python3
"""Two zavrels, as two users of one service meet: the real program twice, each in an X server of its
own (Xvfb) with its own data folder, signed in as 01001 (Alice) and 01002 (Bob) at
scripts/local-registrar. Each camera shows a marked still (a red band along the top, a blue one down
the left: ZAVREL_CAMERA=picture:FILE), each sound device is a pair of files
(ZAVREL_AUDIO_DEVICE=file:IN.wav:OUT.wav) whose input is a tone of its own. Every check is on what the
other copy gets:
- Alice starts with --call 01002, Bob clicks Accept: each window shows the other's picture upright (the
  red band wide at the top, the blue one tall at the left), each device plays the other's tone.
- Alice taps the video page's transport switch twice with no media proxy where the registrar points
  TCP media (the move fails and the call comes back to UDP), then four times with the media proxy fake
  (zavrel-local-media-proxy) there: to TCP, back, and again. Each time the other's tone and picture
  come back on both sides within seconds; left alone afterwards the call sends no re-INVITE (no
  flapping). Alice's Mute stops her tone at Bob's, and a second tap brings it back.
- Alice ends with End and calls again from the Keypad: the next call starts clean (picture and sound,
  and no re-INVITE in its first seconds).
- Bob calls Alice for sound only: his Hold stops the sound both ways and a second tap brings it back;
  the keys of his in-call keypad reach Alice's engine as DTMF (its info lines, ZAVREL_DEBUG=1).
- Alice quits, Bob's page closes. Alice starts again on her data folder and the two text each other
  from the chat that the Keypad's message key opens: each text shows as a new bubble on the other's
  window, and the sender's history database (NgnDataBase_<profile>.db) keeps it "Delivered" (32)
  while the other's chat is not open and "Seen" (128) once it shows it; the chat server
  (zavrel-local-xmpp, prosody) carries the receipts.
- From that chat Alice makes a room with Bob, as a user does: the chat's person button, "Add More
  Participants", Bob's number typed into the picker, Done. Bob is invited and joins by himself; the
  room's first text shows on his chats list, and he opens the room from there. The two then text each
  other in the room: each text shows as a new bubble on the other's window and is stored once there as
  received, in the room; the sender keeps it "Sent" (16, the server's receipt). A room carries no
  delivery or read receipts, so it stays "Sent" while the other's window shows it. Bob then leaves
  with his room panel's "Delete and Leave": Alice's room (its stored participants, which her panel
  lists) names him no more, also once her panel has asked the server for the room's admins again.
Clicks go through xdotool, pictures are grabbed through Xlib and kept as PNG files
($ZAVREL_TWO_SCREENSHOTS, else a folder in the temporary directory). Every wait is on a condition, the
calls' "seconds" are those the devices played. Prints "N passed, N failed" at the end.

usage: two_instances_test.py ZAVREL_BINARY SOURCE_DIR
"""
import os
import plistlib
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import end_to_end_test as e2e  # noqa: E402
from end_to_end_test import Failure, wait_for, WIDTH, HEIGHT  # noqa: E402


# The Keypad's keys by digit (rows 71 points apart, columns 103 apart) and its message key, the first of
# the action row below the keys.
KEYS = {d: (57 + 103 * ((int(d) - 1) % 3), 171 + 71 * ((int(d) - 1) // 3)) for d in "123456789"}
KEYS["0"] = (160, 171 + 71 * 3)
# The action row below the keys: message, audio call, video call.
MESSAGE_KEY, AUDIO_CALL_KEY, VIDEO_CALL_KEY = ((44 + 77 * i, 171 + 71 * 4) for i in range(3))
# The video page's bottom bar (100 points high at the window's bottom): the transport switch on its
# first row, Mute and End at the ends of its second.
TRANSPORT_SWITCH, VIDEO_MUTE, VIDEO_END = (284, 494), (26, 542), (292, 542)
# The audio page's options (three columns of 96.7 points from x 15, rows of 110 from y 210) and the
# keypad that replaces them: keys of 96.7 x 71 points from (15, 186), "#" being 11.
AUDIO_HOLD, AUDIO_KEYPAD = (256, 242), (63, 352)
AUDIO_KEYS = {digit: (63 + 97 * (i % 3), 221 + 71 * (i // 3))
              for i, digit in enumerate((1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 11))}
AUDIO_PAGE = (38, 44, 54)  # the audio page's background
KEY_GAP_X = 108  # the white between the Keypad's first two columns of keys
TAB_BAR, TAB_BAR_Y = (247, 247, 247), 530  # the tab bar's background, at its ends left and right of the items
CHAT_BAR_TOP = 475  # the chat's text bar, over the tab bar
INCOMING, SENT, DELIVERED, SEEN = 2, 16, 32, 128
# The chat's person button (right of the navigation bar), and on the panel it opens the header bar's
# grey and the one-to-one panel's "Add More Participants" row, below the peer's.
CHAT_PERSON_BUTTON, PANEL_HEADER, PANEL_GREY, ADD_MORE_ROW = (295, 22), (200, 90), (195, 196, 201), (150, 183)
PANEL_DONE = (35, 81)  # the panel's Done, which closes it
ROOM_PANEL_BUTTONS_BOX = (0, 108, WIDTH, CHAT_BAR_TOP)  # a room panel's table, where "Delete and Leave" lies
# The contact picker: its search field, and the box of its Done (blue once something is chosen).
PICKER_FIELD, PICKER_DONE, PICKER_DONE_BOX = (150, 86), (284, 33), (262, 24, 310, 42)
# The chats list's back button on a chat, and the list's first row with its unseen badge's box.
CHAT_BACK, FIRST_CHAT_ROW, FIRST_ROW_BADGE_BOX = (50, 22), (160, 118), (20, 88, 58, 120)
ROOM = "@conference.sip"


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


def played_seconds(path):
    """How many seconds the device has played into the recording so far, None while it is unreadable."""
    try:
        with wave.open(path) as w:
            return w.getnframes() / w.getframerate()
    except (OSError, EOFError, wave.Error):
        return None  # not made yet, or its header is being written


class Mark:
    """A moment in what a side's device plays. The device starts its recording over whenever the call's
    sound restarts (each re-INVITE): all of a new recording is after the mark."""

    def __init__(self, path, at=None):
        self.path = path
        self.last = played_seconds(path) or 0.0
        self.at = self.last if at is None else at

    def start(self):
        """Where the part after the mark begins in the recording now, in seconds."""
        length = played_seconds(self.path)
        if length is not None:
            if length < self.last:
                self.at = 0.0
            self.last = length
        return self.at

    def played(self):
        """Seconds played since the mark (since the recording's new start when it started over)."""
        start = self.start()
        return self.last - start


def tone_tenths(path, other, own, since=0.0):
    """For each tenth of a second of the recording (what the device played) from `since` on: whether it
    is the other's tone, above silence and clean, with none of one's own in it."""
    try:
        with wave.open(path) as w:
            rate, width, channels = w.getframerate(), w.getsampwidth(), w.getnchannels()
            first = min(int(since * rate), w.getnframes())
            w.setpos(first)
            data = w.readframes(w.getnframes() - first)
    except (OSError, EOFError, wave.Error):
        return []
    if width != 2:
        raise Failure("%s holds %d-byte samples" % (path, width))
    import array
    samples = array.array("h", data[:len(data) // 2 * 2])[::channels]
    window = rate // 10
    found = []
    for start in range(0, len(samples) - window + 1, window):
        part = samples[start:start + window]
        # A steady tone comes through at full level for about a second, then some 30 dB lower (the
        # sender's noise suppression takes it for noise): clear of silence, far below the input.
        loud = sum(x * x for x in part) / window > 30 ** 2
        found.append(loud and share_at(part, other, rate) > 0.5 and share_at(part, own, rate) < 0.05)
    return found


def heard(path, other, own, since=0.0):
    """Seconds of the recording from `since` on that are the other's tone."""
    return sum(tone_tenths(path, other, own, since)) / 10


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
    """Whether the other's marked picture shows upright now: the red band spread wide above the blue
    band, the blue band spread tall left of the red one. The self view, a small copy, barely moves the
    figures; alone (the page hides the other's picture while no video comes) its red band's spread
    across (the standard deviation of x) is some 25 points, the other's picture's some 85."""
    raw = screen.pixels()
    top, left = spread(raw, red), spread(raw, blue)
    if not top or not left:
        return False
    return top[2] > 50 and top[2] > top[3] and left[3] > left[2] and top[1] < left[1] and left[0] < top[0]


def each_hears_the_other(alice, bob, what, since=None, seconds=1.0, timeout=30):
    """Each side's device plays the other's tone for `seconds` at least after the marks `since` (by
    side's name; now if None). Returns how long it took."""
    since = since or {alice.name: alice.mark(), bob.name: bob.mark()}
    started = time.monotonic()
    for side, other in ((alice, bob), (bob, alice)):
        try:
            wait_for(lambda: side.hears(other, since[side.name]) >= seconds, timeout,
                     "%s's tone on %s's side %s" % (other.name, side.name, what))
        except Failure:
            side.save("not-heard")
            raise Failure("%s (%.1f s heard)" % (sys.exc_info()[1], side.hears(other, since[side.name])))
    return time.monotonic() - started


def pictures_flow(alice, bob, what):
    """Each window shows the other's picture upright after six more seconds of the call: a page hides
    the other's picture once no video has come for four."""
    since = {alice.name: alice.mark(), bob.name: bob.mark()}
    wait_for(lambda: since["alice"].played() >= 6 and since["bob"].played() >= 6, 60, "six seconds of the call " + what)
    for side, other in ((alice, bob), (bob, alice)):
        try:
            wait_for(lambda: upright(side.screen), 30, "%s's picture upright on %s's window %s" % (other.name, side.name, what))
        except Failure:
            side.save("no-picture")
            raise


def falls_quiet(listener, talker, what, timeout=30):
    """The listener's device stops playing the talker's tone: a second and a half without it."""
    since = listener.mark()
    try:
        wait_for(lambda: listener.quiet(talker, since), timeout, "%s's tone to stop on %s's side %s" %
                 (talker.name, listener.name, what))
    except Failure:
        listener.save("still-heard")
        raise


def invites(work):
    """The INVITEs the registrar relayed so far, a call's first and its re-INVITEs."""
    with open(os.path.join(work, "registrar.log"), errors="replace") as f:
        return sum(1 for line in f if "INVITE: from=" in line)


def proxy_said(work, prefix):
    """The media proxy's lines that start with the prefix."""
    path = os.path.join(work, "proxy.log")
    if not os.path.exists(path):
        return []
    with open(path, errors="replace") as f:
        return [line.strip() for line in f if line.startswith(prefix)]


def frames_relayed(work):
    lines = proxy_said(work, "frames relayed:")
    return int(lines[-1].split(":")[1]) if lines else 0


def switch_transport(alice, bob, work, through_proxy, to_tcp):
    """Alice taps the transport switch of her video page: a re-INVITE moves the video to the other
    transport. Through the media proxy it goes to TCP (both sides' video set up at the proxy, frames
    relayed) or back to UDP; without a proxy the move to TCP fails and the monitor brings the media back
    to UDP with more re-INVITEs. Either way each side hears and sees the other again within seconds."""
    invites_before, setups_before = invites(work), len(proxy_said(work, "set-up:"))
    alice.tap_bar(TRANSPORT_SWITCH)
    way = "to %s%s" % ("TCP" if to_tcp else "UDP", " through the media proxy" if through_proxy else "")
    expected = 1 if through_proxy else 2  # the move, and without a proxy the way back
    try:
        wait_for(lambda: invites(work) >= invites_before + expected, 60, "the re-INVITEs of the move " + way)
    except Failure:
        alice.save("no-switch")
        raise
    took = each_hears_the_other(alice, bob, "after the move " + way)
    pictures_flow(alice, bob, "after the move " + way)
    if through_proxy and to_tcp:
        setups = proxy_said(work, "set-up:")[setups_before:]
        if len([text for text in setups if 'media="video"' in text]) < 2:
            raise Failure("the move %s set up %s at the proxy" % (way, setups))
        relayed = frames_relayed(work)
        wait_for(lambda: frames_relayed(work) > relayed + 50, 30, "the proxy relaying the video")
    print("media both ways %.1f s after the move %s" % (took, way), flush=True)


def steady_call(alice, bob, work, what, invites_expected, seconds=25):
    """A call left alone for `seconds` of its media: the registrar has relayed `invites_expected` INVITEs
    in all at the end (no re-INVITE meanwhile), and each side heard the other most of that time."""
    since = {alice.name: alice.mark(), bob.name: bob.mark()}
    wait_for(lambda: since["alice"].played() >= seconds and since["bob"].played() >= seconds, seconds + 60,
             "%d s of the call %s" % (seconds, what))
    if invites(work) != invites_expected:
        raise Failure("%d INVITE(s) where %d were expected %s" % (invites(work), invites_expected, what))
    for side, other in ((alice, bob), (bob, alice)):
        if side.hears(other, since[side.name]) < seconds / 2:
            raise Failure("%s heard %s for %.1f of %d s %s" % (side.name, other.name, side.hears(other, since[side.name]),
                                                                seconds, what))


def holds_within(condition, timeout):
    """Whether the condition comes to hold within the time-out."""
    try:
        wait_for(condition, timeout, "")
        return True
    except Failure:
        return False


def near(raw, x, y, rgb, tolerance=12):
    """Whether the picture's pixel at (x, y) has about the colour rgb."""
    i = (y * WIDTH + x) * 3
    return all(abs(raw[i + k] - rgb[k]) <= tolerance for k in range(3))


def video_page_closes(sides, what):
    """Each side's call page gone. An ended call's page first says "Call terminated" over a darker red
    than the test's, then fades out, and a click meanwhile still lands on it: the page counts as gone
    once the tab bar below shows at both its ends in three pictures in a row."""
    for side in sides:
        last = []

        def gone():
            raw = side.screen.pixels()
            bar = spread(raw, red) is None and all(near(raw, x, TAB_BAR_Y, TAB_BAR) for x in (4, WIDTH - 4))
            last[:] = (last + [bar])[-3:]
            return last == [True] * 3

        try:
            wait_for(gone, 60, "%s's call page to close %s" % (side.name, what))
        except Failure:
            side.save("call-page-left")
            raise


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
                        ZAVREL_SCALE="1", ZAVREL_DEBUG="1")  # the info lines tell the DTMF received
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

    def texts(self, in_room=False):
        """The texts in the history database, one-to-one or those of rooms: [(status, text)] in the
        order stored."""
        return [(status, text) for status, text, party in self.chat_rows() if (ROOM in party) == in_room]

    def rooms(self):
        """The rooms that the history database holds texts of, in the order first stored."""
        found = []
        for _, _, party in self.chat_rows():
            if ROOM in party and party not in found:
                found.append(party)
        return found

    def chat_rows(self):
        """The chat texts in the history database: [(status, text, party)] in the order stored."""
        rows = []
        for name in os.listdir(self.home):
            if name.startswith("NgnDataBase_") and name.endswith(".db"):
                db = sqlite3.connect("file:%s?mode=ro" % os.path.join(self.home, name), uri=True, timeout=10)
                try:
                    rows += db.execute("SELECT status, content, remoteParty FROM hist_event WHERE "
                                       "mediaType & 4 ORDER BY id").fetchall()
                except sqlite3.OperationalError:
                    pass  # the file is being made
                finally:
                    db.close()
        return [(status, bytes(content or b"").decode("utf-8", "replace"), party or "")
                for status, content, party in rows]

    def status(self, text, in_room=False):
        """The stored status of the text, or None while it is not stored."""
        found = [status for status, content in self.texts(in_room) if content == text]
        return found[-1] if found else None

    def incoming_bottom(self):
        """The lowest row of the grey bubbles of received texts in the chat's list (0 with none)."""
        raw = self.screen.pixels()
        for y in range(CHAT_BAR_TOP - 1, 44, -1):
            row = y * WIDTH * 3
            if sum(1 for x in range(0, WIDTH, 2) if raw[row + x * 3:row + x * 3 + 3] == b"\xe5\xe5\xea") > 20:
                return y
        return 0

    def dial(self, number, key):
        """The Keypad (the tab bar's middle item): the number by its keys, then a key of the action row."""
        key_face = (236, 238, 241)

        def keys_shown():
            # Key 5's face and the white gap left of it in one picture: a page fading out over another
            # screen passes through the face's grey for a picture, but evenly, gap and face alike.
            raw = self.screen.pixels()
            y = e2e.KEY_5[1]
            return near(raw, e2e.KEY_5[0] - 30, y, key_face) and near(raw, KEY_GAP_X, y, (255, 255, 255))

        # Right after a call the call's window may still be going away over the tabs on a loaded
        # machine and take the click: the tab is clicked again, as a person would.
        for _ in range(6):
            self.screen.click(WIDTH // 2, HEIGHT - 20)
            try:
                wait_for(keys_shown, 5, "the Keypad's keys")
                break
            except Failure:
                pass
        try:
            wait_for(keys_shown, 5, "the Keypad's keys")
        except Failure:
            self.save("no-keypad-keys")
            raise
        for digit in number:
            self.screen.click(*KEYS[digit])
        self.screen.click(*key)

    def open_chat(self, number):
        self.dial(number, MESSAGE_KEY)
        wait_for(self.chat_shown, 30, "the chat with %s on %s's window" % (number, self.name))

    def accept(self):
        """The ringing call's green Accept, tapped again as a person would when the first tap did
        nothing: a window busy a moment (the ring tone starting) can grab the same picture twice while
        the bar still slides, and the tap then lands where the button no longer is. Only the bottom bar
        is searched (its lowest 80 points): green higher up (the screen the page slides over, the
        Keypad's call keys) would move the box's centre or be taken for the button."""
        last = []

        def accept_button():
            return self.screen.find(lambda r, g, b: g > 150 and r < 110 and b < 110, top=HEIGHT - 80)

        def settled():
            # The bottom bar slides in: the button is clicked where it has rested over three pictures.
            where = accept_button()
            last[:] = (last + [where])[-3:]
            if where is None or last.count(where) < 3:
                time.sleep(0.2)
                return None
            return where

        for attempt in range(3):
            try:
                where = wait_for(settled, 60, "Accept on %s's ringing call" % self.name)
            except Failure:
                if attempt:
                    return  # the earlier tap answered it after all
                self.save("no-ring")
                raise
            if attempt == 0:
                self.save("ringing")
            self.screen.click(*where)
            try:
                wait_for(lambda: accept_button() != where, 10, "Accept gone on %s's window" % self.name)
                return
            except Failure:
                print("%s: Accept still shows 10 s after the tap; tapping again" % self.name, flush=True)
                last.clear()

    def tap_bar(self, where):
        """A control of the video page's bottom bar. The bars hide after a while; the pointer coming
        over their place brings them back, and the click follows once the transport switch's white face
        shows."""
        self.screen.xdotool("mousemove", WIDTH // 2, HEIGHT // 2)
        self.screen.xdotool("mousemove", where[0], where[1] - 4)
        wait_for(lambda: all(c > 200 for c in self.screen.pixels()[(494 * WIDTH + 262) * 3:][:3]), 30,
                 "the bottom bar on %s's video page" % self.name)
        self.screen.click(*where)

    def keypad_shown(self):
        """The audio page's keypad, its flip over the options ended: "Hide" beside End, and the panel
        the same in two pictures a moment apart."""
        last = [None]

        def still():
            raw = self.screen.pixels()
            panel = raw[186 * WIDTH * 3:470 * WIDTH * 3]
            hide = raw[(510 * WIDTH + 200) * 3:][:3]
            shown = all(abs(c - 89) < 12 for c in hide) and panel == last[0]
            last[0] = panel
            if not shown:
                time.sleep(0.2)
            return shown

        try:
            wait_for(still, 30, "the keypad on %s's audio page" % self.name)
        except Failure:
            self.save("no-keypad")
            raise

    def mark(self, at=None):
        """Now (or `at` seconds into the recording) in what this side's device plays."""
        return Mark(self.speaker, at)

    def hears(self, other, since):
        """Seconds of the other's tone this side's device played after the mark."""
        return heard(self.speaker, TONES[other.name], TONES[self.name], since.start())

    def quiet(self, other, since, seconds=1.5):
        """Whether the last `seconds` played after the mark hold none of the other's tone."""
        found = tone_tenths(self.speaker, TONES[other.name], TONES[self.name], since.start())
        tenths = int(seconds * 10)
        return len(found) >= tenths and not any(found[-tenths:])

    def dtmf_received(self):
        """The DTMF events this side's engine received (its info lines), in order."""
        with open(self.log, errors="replace") as f:
            return [int(line.split("Received DTMF event:")[1]) for line in f if "Received DTMF event:" in line]

    def chat_shown(self):
        """The chat's bottom bar (its grey, the white text field and the blue "+" of attachments), at rest:
        the same in two pictures a moment apart. The chat slides in, and a tap while it moves goes nowhere."""
        raw = self.screen.pixels()
        bar = raw[470 * WIDTH * 3:515 * WIDTH * 3]
        still = bar == getattr(self, "_last_bar", None)
        self._last_bar = bar
        shown = still and all(abs(raw[(y * WIDTH + x) * 3 + k] - rgb[k]) <= 12 for x, y, rgb in
                              ((100, 480, (239, 239, 244)), (145, 497, (255, 255, 255)), (20, 497, (0, 122, 255)))
                              for k in range(3))
        if not shown:
            time.sleep(0.1)
        return shown

    def tap_until(self, point, done, timeout, what):
        """The point tapped until done() holds. A tap while a screen slides goes nowhere, and a person taps
        again: so does this, but only while the window above the chat's bar (where a caret may blink) has
        stayed as it was before the tap, so that a tap that was taken and is only slow to show is not made
        twice."""
        def above_bar():
            return self.screen.pixels()[:CHAT_BAR_TOP * WIDTH * 3]

        self.screen.xdotool("mousemove", *point)
        before = above_bar()
        self.screen.click(*point)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if holds_within(done, 5):
                return
            if above_bar() == before:
                self.screen.click(*point)
        raise Failure("timed out after %d s waiting for %s" % (timeout, what))

    def field_text(self):
        """How many dark pixels the chat's text field shows: the typed text's, beyond a caret's few."""
        raw = self.screen.pixels()
        return sum(1 for y in range(484, 511) for x in range(44, 248)
                   if max(raw[(y * WIDTH + x) * 3:][:3]) < 110)

    def send(self, text):
        """A text typed into the chat's field and sent with Send, right of the field. A tap on the field
        that went nowhere (the chat still sliding) leaves the typing nowhere too: the field is tapped and
        the text typed again while the field shows none of it."""
        for _ in range(3):
            self.screen.click(145, 497)
            self.screen.xdotool("type", "--delay", 20, text)
            if holds_within(lambda: self.field_text() > 60, 10):
                break
        else:
            self.save("text-not-typed")
            raise Failure("%r never showed in %s's chat field" % (text, self.name))
        self.tap_until((285, 497), lambda: self.field_text() < 45, 30, "%s's field emptied by Send" % self.name)

    def shows_in(self, box, matches):
        """Whether some pixels of the box (left, top, right, bottom) have a colour that matches."""
        raw = self.screen.pixels()
        return sum(1 for y in range(box[1], box[3]) for x in range(box[0], box[2])
                   if matches(*raw[(y * WIDTH + x) * 3:][:3])) >= 10

    def make_room_with(self, number):
        """From the one-to-one chat with `number`: the person button, the panel's "Add More
        Participants", the number typed into the picker's field (Return makes it a chosen bubble), then
        Done. The new room's chat shows; returns the room, as the history database names it once the
        room holds its first line ("You created this group")."""
        rooms_before = self.rooms()
        self.screen.click(*CHAT_PERSON_BUTTON)
        try:
            self.panel_at_rest("the chat's panel on %s's window" % self.name)
            self.screen.click(*ADD_MORE_ROW)
            # The picker's Done stays grey until a number is chosen; the field takes it once shown.
            wait_for(lambda: not self.screen.color_near(*PANEL_HEADER, PANEL_GREY), 30, "the contact picker")
            self.screen.click(*PICKER_FIELD)
            self.screen.xdotool("type", "--delay", 20, number)
            self.screen.xdotool("key", "Return")
            wait_for(lambda: self.shows_in(PICKER_DONE_BOX, lambda r, g, b: b > 200 and r < 80 and 90 < g < 150),
                     30, "the picker's Done with %s chosen" % number)
        except Failure:
            self.save("room-not-made")
            raise
        self.save("room-picker")
        self.screen.click(*PICKER_DONE)
        try:
            wait_for(lambda: len(self.rooms()) > len(rooms_before), 60,
                     "the new room in %s's history" % self.name)
            wait_for(self.chat_shown, 30, "the room's chat on %s's window" % self.name)
        except Failure:
            self.save("room-not-shown")
            raise
        return self.rooms()[-1]

    def centre_in(self, box, matches):
        """The centre of the pixels of the box (left, top, right, bottom) that match, or None."""
        raw = self.screen.pixels()
        found = [(x, y) for y in range(box[1], box[3], 2) for x in range(box[0], box[2], 2)
                 if matches(*raw[(y * WIDTH + x) * 3:][:3])]
        if len(found) < 20:
            return None
        return sum(x for x, _ in found) // len(found), sum(y for _, y in found) // len(found)

    def room_participants(self, room):
        """The ids of the room's stored participant text (its preferences), which its panel lists."""
        try:
            with open(os.path.join(self.home, "Preferences", "zavrel.plist"), "rb") as f:
                settings = plistlib.load(f)
        except (OSError, plistlib.InvalidFileException, ValueError):
            return None  # being written
        text = settings.get(room.split("@")[0] + "_participant", "")
        return [entry.split(",")[0] for entry in text.split(";") if entry.split(",")[0]]

    def panel_at_rest(self, what):
        """The chat's panel shown and still: its header's grey, and its rows the same in two pictures a
        moment apart. It slides in, and a tap while it moves lands beside the row aimed at; a grab that
        took a second or two used to leave it the time to come to rest."""
        last = [None]

        def still():
            raw = self.screen.pixels()
            rows = raw[ROOM_PANEL_BUTTONS_BOX[1] * WIDTH * 3:ROOM_PANEL_BUTTONS_BOX[3] * WIDTH * 3]
            shown = near(raw, PANEL_HEADER[0], PANEL_HEADER[1], PANEL_GREY) and rows == last[0]
            last[0] = rows
            if not shown:
                time.sleep(0.2)
            return shown

        wait_for(still, 30, what)

    def open_room_panel(self):
        """The room chat's group button: its panel, which asks the server for the room's admin lists."""
        self.screen.click(*CHAT_PERSON_BUTTON)
        try:
            self.panel_at_rest("the room's panel on %s's window" % self.name)
        except Failure:
            self.save("no-room-panel")
            raise

    def open_first_chat(self, what):
        """Back from the chat to the chats list, then its first row (the newest conversation), once it
        shows an unseen badge and has come to rest: the list slides in, and a tap while it moves goes
        nowhere."""
        self.tap_until(CHAT_BACK, lambda: self.shows_in(FIRST_ROW_BADGE_BOX, red), 30,
                       "%s on %s's chats list" % (what, self.name))
        last = [None]

        def badge_at_rest():
            raw = self.screen.pixels()
            rows = raw[FIRST_ROW_BADGE_BOX[1] * WIDTH * 3:(FIRST_ROW_BADGE_BOX[3] + 60) * WIDTH * 3]
            shown = rows == last[0] and self.shows_in(FIRST_ROW_BADGE_BOX, red)
            last[0] = rows
            if not shown:
                time.sleep(0.2)
            return shown

        try:
            wait_for(badge_at_rest, 30, "%s on %s's chats list" % (what, self.name))
        except Failure:
            self.save("no-chat-row")
            raise
        self.tap_until(FIRST_CHAT_ROW, self.chat_shown, 30, "%s's chat on %s's window" % (what, self.name))


def run(binary, source_dir, work, shots):
    start = e2e.Starter()
    started = start.processes

    try:
        port = proxy_port = e2e.free_port()
        while proxy_port == port:
            proxy_port = e2e.free_port()
        registrar_log = open(os.path.join(work, "registrar.log"), "w")
        # The registrar points the media that move to TCP at the media proxy's port, as the operator's does.
        start([os.path.join(source_dir, "scripts", "local-registrar"), str(port), "1001", "secret", "1002"],
              stdout=registrar_log, stderr=subprocess.STDOUT, env=dict(os.environ, ZAVREL_MEDIA_PROXY=str(proxy_port)))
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

        bob.accept()
        for side, other in ((bob, "Alice"), (alice, "Bob")):
            try:
                wait_for(lambda: upright(side.screen), 60, "%s's picture upright on %s's window" % (other, side.name))
            except Failure:
                side.save("picture-not-upright")
                raise
            side.save("in-call")
        # Sound both ways: what each one's device plays holds the other's tone, for two seconds at least.
        each_hears_the_other(alice, bob, "in the video call", since={"alice": alice.mark(0), "bob": bob.mark(0)}, seconds=2, timeout=60)

        # The transport switch on Alice's page, to TCP and back twice: first with no media proxy at the
        # port the registrar names, then through the proxy fake started there.
        for _ in range(2):
            switch_transport(alice, bob, work, through_proxy=False, to_tcp=True)
        start([os.path.join(os.path.dirname(os.path.dirname(binary)), "tests", "fixtures", "zavrel-local-media-proxy"),
               str(proxy_port)], stdout=open(os.path.join(work, "proxy.log"), "w"), stderr=subprocess.STDOUT)
        wait_for(lambda: proxy_said(work, "media proxy on"), 60, "the media proxy")
        for to_tcp in (True, False, True, False):
            switch_transport(alice, bob, work, through_proxy=True, to_tcp=to_tcp)
        # No flapping: left alone, the call keeps its transport and its media.
        steady_call(alice, bob, work, "after the switches", invites(work))
        # Mute on Alice's page: Bob stops hearing her tone, then hears it again.
        alice.tap_bar(VIDEO_MUTE)
        falls_quiet(bob, alice, "while Alice is muted")
        alice.tap_bar(VIDEO_MUTE)
        each_hears_the_other(alice, bob, "once Alice is unmuted")
        alice.tap_bar(VIDEO_END)
        video_page_closes((alice, bob), "after Alice's End")
        alice.save("after-first-call")

        # The next video call between the same two programs starts clean: its picture and sound at once,
        # and no re-INVITE in its first seconds.
        invites_before = invites(work)
        alice.dial("01002", VIDEO_CALL_KEY)
        bob.accept()
        for side, other in ((bob, "Alice"), (alice, "Bob")):
            wait_for(lambda: upright(side.screen), 60, "%s's picture upright on %s's window in the next call" %
                     (other, side.name))
        each_hears_the_other(alice, bob, "in the next call")
        steady_call(alice, bob, work, "in the next call", invites_before + 1)
        alice.tap_bar(VIDEO_END)
        video_page_closes((alice, bob), "after the next call")

        # An audio call the other way: Bob holds and resumes it (the media stop, then flow again both
        # ways), and the keys of his in-call keypad reach Alice's engine as DTMF.
        bob.dial("01001", AUDIO_CALL_KEY)
        alice.accept()
        each_hears_the_other(alice, bob, "in the audio call")
        bob.screen.click(*AUDIO_HOLD)
        falls_quiet(alice, bob, "while Bob holds the call")
        falls_quiet(bob, alice, "while Bob holds the call")
        bob.save("on-hold")
        bob.screen.click(*AUDIO_HOLD)
        each_hears_the_other(alice, bob, "once Bob resumed the call")
        bob.screen.click(*AUDIO_KEYPAD)
        bob.keypad_shown()
        keys = (1, 5, 9, 0, 11)
        received = len(alice.dtmf_received())
        for key in keys:
            bob.screen.click(*AUDIO_KEYS[key])
        try:
            wait_for(lambda: len(alice.dtmf_received()) >= received + len(keys), 30, "Bob's keys as DTMF at Alice")
        except Failure:
            bob.save("keypad")
            raise Failure("%s (received: %s)" % (sys.exc_info()[1], alice.dtmf_received()[received:]))
        if alice.dtmf_received()[received:] != list(keys):
            raise Failure("Alice received the DTMF %s for Bob's keys %s" % (alice.dtmf_received()[received:], keys))
        bob.save("keypad")

        # Alice quits (SIGTERM, as a desktop logout ends it): her call ends with her, and Bob's page
        # closes by itself.
        alice.app.process.send_signal(signal.SIGTERM)
        if alice.app.process.wait(60) != 0:
            raise Failure("Alice's zavrel ended with %s after SIGTERM" % alice.app.process.returncode)
        try:
            wait_for(lambda: not bob.screen.color_near(5, 300, AUDIO_PAGE), 60, "Bob's call page to close")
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

        # A room with both: Alice makes it from her chat with Bob; he joins on the invitation.
        room = alice.make_room_with("01002")
        alice.save("room")
        room_talk = [(alice, bob, "Welcome to our room, Bob."), (bob, alice, "Glad to be here."),
                     (alice, bob, "Three texts, one room.")]
        for number, (sender, receiver, text) in enumerate(room_talk):
            below = receiver.incoming_bottom()
            sender.send(text)
            try:
                wait_for(lambda: receiver.status(text, in_room=True) == INCOMING, 60,
                         "the room's text %d stored on %s's side" % (number + 1, receiver.name))
                if number:
                    wait_for(lambda: receiver.incoming_bottom() > below, 60,
                             "the room's text %d as a new bubble on %s's chat" % (number + 1, receiver.name))
                else:
                    # Bob is on his chat with Alice: the room comes to his chats list with its text.
                    receiver.open_first_chat("the room")
                    wait_for(receiver.incoming_bottom, 60, "Alice's first text in the room on Bob's chat")
            except Failure:
                receiver.save("room-text-%d-not-shown" % (number + 1))
                raise Failure("%s (stored: %s)" % (sys.exc_info()[1], receiver.chat_rows()))
            try:
                wait_for(lambda: sender.status(text, in_room=True) == SENT, 60,
                         '"Sent" on %s\'s text %d in the room' % (sender.name, number + 1))
            except Failure:
                sender.save("room-text-%d-not-sent" % (number + 1))
                raise Failure("%s (stored: %s)" % (sys.exc_info()[1], sender.chat_rows()))
        alice.save("room-chat")
        bob.save("room-chat")
        for side in (alice, bob):
            if side.rooms() != [room]:
                raise Failure("%s keeps texts of the rooms %s, not of %s alone" % (side.name, side.rooms(), room))
            stored = side.texts(in_room=True)
            for sender, _, text in room_talk:
                wanted = [SENT] if sender is side else [INCOMING]
                found = [status for status, content in stored if content == text]
                if found != wanted:
                    raise Failure("%s stored the room's text %r as %s, not once as %s" % (side.name, text, found,
                                                                                         wanted))

        # Bob leaves with his panel's "Delete and Leave": Alice's copy lists him no more, not even once
        # her panel has asked the server for the room's admins again (he had been made one).
        bob.open_room_panel()
        leave = bob.centre_in(ROOM_PANEL_BUTTONS_BOX, lambda r, g, b: r > 200 and g < 60 and b < 60)
        if not leave:
            bob.save("no-leave-button")
            raise Failure("no red \"Delete and Leave\" on Bob's room panel")
        bob.screen.click(*leave)
        try:
            wait_for(lambda: alice.room_participants(room) == ["01001"], 60, "Bob gone from Alice's room")
        except Failure:
            alice.save("bob-still-in-room")
            raise Failure("%s (participants: %s)" % (sys.exc_info()[1], alice.room_participants(room)))
        alice.open_room_panel()
        alice.save("room-panel")
        alice.screen.click(*PANEL_DONE)
        wait_for(alice.chat_shown, 30, "the room's chat on Alice's window after her panel")
        # Her panel's questions went out before this text; their answers come before its receipt.
        alice.send("Bob has left.")
        try:
            wait_for(lambda: alice.status("Bob has left.", in_room=True) == SENT, 60,
                     '"Sent" on Alice\'s text after the leave')
        except Failure:
            alice.save("text-after-leave-not-sent")
            raise Failure("%s (stored as %s)" % (sys.exc_info()[1], alice.status("Bob has left.", in_room=True)))
        if alice.room_participants(room) != ["01001"]:
            raise Failure("Alice's room lists %s after Bob left it" % alice.room_participants(room))
        bob.save("left-room")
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
