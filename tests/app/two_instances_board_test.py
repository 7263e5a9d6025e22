#!/usr/bin/env python3
"""Two zavrels share a whiteboard, judged by what the other one's window shows. The real program twice,
each in an X server of its own (Xvfb, square, so that it holds the upright window and the board's
landscape one) with its own data folder, signed in as 01001 (Alice) and 01002 (Bob) at
scripts/local-registrar, whose registration names the whiteboard's web service (zavrel-local-whiteboard
--no-painter: the relay fake with no scripted member). Alice calls Bob with video and clicks the call's
whiteboard button: her board asks the web service for the call's group as the program does, and the
invitation it sends opens the board on Bob's window. A rectangle Alice drags shows on Bob's page where
she drew it, her Undo takes it off his page, and a text she types into the text panel and places shows
on his page where her box was, with nothing drawn again by the tap that placed it. Bob goes back to the
call; Alice's Invite from her board's connection panel shows his board again over his call, where his
rectangle and his Undo show on her page. Clicks go through xdotool, pictures are grabbed with ffmpeg
and kept as PNG files ($ZAVREL_BOARD_SCREENSHOTS, else a folder in the temporary directory). Prints
"N passed, N failed" at the end.

usage: two_instances_board_test.py ZAVREL_BINARY SOURCE_DIR
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import end_to_end_test as e2e  # noqa: E402
from end_to_end_test import Failure, wait_for  # noqa: E402
from two_instances_test import marked_picture  # noqa: E402

# The display holds the upright window (320 x 568) and the landscape one (568 x 320) the board turns it to.
SIDE = 568


class Side:
    """One user's zavrel: its X server, data folder and process."""

    def __init__(self, name, binary, work, shots, start, extra_args=()):
        self.name = name
        display = e2e.start_display(start, os.path.join(work, name + "-xvfb.log"), SIDE, SIDE)
        self.screen = e2e.Screen(display, shots, SIDE, SIDE)
        self.home = os.path.join(work, name + "-home")
        os.makedirs(self.home, exist_ok=True)
        env = dict(os.environ, DISPLAY=display, ZAVREL_HOME=self.home, ZAVREL_RESOURCES=os.path.join(work, "resources"),
                   ZAVREL_AUDIO_DEVICE="null", ZAVREL_CAMERA="picture:" + os.path.join(work, "marked.png"),
                   ZAVREL_KEYCHAIN="file", ZAVREL_SCALE="1")
        for key in ("QT_QPA_PLATFORM", "XDG_DATA_HOME"):
            env.pop(key, None)
        self.app = e2e.Zavrel(binary, env, os.path.join(work, name + ".log"), list(extra_args))
        start.processes.append(self.app.process)

    def save(self, what):
        return self.screen.save(self.name + "-" + what)


class Starter:
    """Starts processes, each in a session of its own, and keeps them for stop_all."""

    def __init__(self):
        self.processes = []

    def __call__(self, args, **kw):
        p = subprocess.Popen(args, start_new_session=True, **kw)
        self.processes.append(p)
        return p


def start_relay(start, binary, work):
    """The whiteboard relay fake; returns its web service as the registrar names it (HOST:PORT)."""
    relay = os.path.join(os.path.dirname(os.path.dirname(binary)), "tests", "fixtures", "zavrel-local-whiteboard")
    if not os.access(relay, os.X_OK):
        raise Failure("%s is not built" % relay)
    log = os.path.join(work, "whiteboard.log")
    start([relay, "--no-painter", str(e2e.free_port())], stdout=open(log, "w"), stderr=subprocess.STDOUT)

    def service():
        with open(log, errors="replace") as f:
            text = f.read()
        if "not both free" in text:
            raise Failure("the whiteboard relay did not start: %s" % text.strip())
        found = re.search(r"web service [^\n]*: http://([0-9.]+:[0-9]+)/Simple_Whiteboard/", text)
        return found.group(1) if found else None

    return wait_for(service, 60, "the whiteboard relay")


# The video call page's whiteboard button, on the bar above End; the bars hide after a while and the
# pointer over their place brings them back.
BOARD_BUTTON = (66, 494)
END_BUTTON = (293, 542)


def white(r, g, b):
    return r > 235 and g > 235 and b > 235


def open_board(side):
    """The call's whiteboard button, clicked once the call page shows its bars."""
    try:
        wait_for(lambda: side.screen.color_near(*END_BUTTON, (217, 54, 54), 40), 60, "the call's bars on %s's window"
                 % side.name)
    except Failure:
        side.save("no-call-bars")
        raise
    side.screen.xdotool("mousemove", *BOARD_BUTTON)
    wait_for(lambda: side.screen.color_near(*END_BUTTON, (217, 54, 54), 40), 30, "the bars back")
    side.screen.click(*BOARD_BUTTON)


# The landscape board: its current-tool button at the top right slides the tool bar out (Back, Shapes,
# Text, ... in 40-point steps).
TOOL_BUTTON = (542, 20)
TOOL_X = [20 + 40 * i for i in range(12)]
ORANGE = (245, 140, 31)


RECTANGLE = (255, 120)  # in the Shapes pop-up
UNDO_SCROLLED = (380, 20)  # Undo, with the bar dragged to its end
MEMBERS_SCROLLED = (462, 20)  # Members, with the bar dragged to its end
PANEL_INVITE, PANEL_DONE = (320, 112), (38, 22)  # on the connection panel
OUTSIDE_UPRIGHT = (450, 100)  # a place of the landscape board off the upright window
BAR_GREY = (79, 83, 90)
PAGE = (0, 0, 568, 320)
TEXT_FIELD, TEXT_SAVE = (284, 72), (190, 206)  # in the text panel
TEXT_PLACE = (55, 105, 175, 160)  # where the text box shows after Save


def drag(screen, start, end, steps=8):
    """The pointer pressed at start, moved in steps to end and let go there."""
    screen.xdotool("mousemove", *start, "mousedown", 1)
    for i in range(1, steps + 1):
        screen.xdotool("mousemove", start[0] + (end[0] - start[0]) * i // steps,
                       start[1] + (end[1] - start[1]) * i // steps)
    screen.xdotool("mouseup", 1)


def board_shown(side):
    """The board's page, white, with the current-tool button (or the bar slid out, as the board was left)
    and no progress over it."""
    return ((side.screen.color_near(530, 10, ORANGE, 30) or side.screen.color_near(290, 46, BAR_GREY, 16))
            and side.screen.color_near(284, 160, (255, 255, 255)))


def inked(screen, matches, box=PAGE):
    """How many pixels inside the box (left, top, right, bottom) match the colour."""
    raw = screen.pixels()
    left, top, right, bottom = box
    return sum(1 for y in range(top, bottom) for x in range(left, right)
               if matches(*raw[(y * screen.width + x) * 3:(y * screen.width + x) * 3 + 3]))


def red(r, g, b):
    return r > 180 and g < 80 and b < 80


def dark(r, g, b):
    return r < 90 and g < 90 and b < 90


def bar_open(side, shown=True):
    """Waits for the tool bar to be slid out (its dark grey under the buttons) or back."""
    wait_for(lambda: side.screen.color_near(290, 46, BAR_GREY, 16) == shown, 30,
             "the tool bar %s on %s's window" % ("out" if shown else "back", side.name))


def open_bar(side):
    """The tool bar slid out, unless it is."""
    if not side.screen.color_near(290, 46, BAR_GREY, 16):
        side.screen.click(*TOOL_BUTTON)
        bar_open(side)


def choose_rectangle(side):
    """Shapes, then the rectangle from its pop-up; the bar slid back out of the page's way."""
    open_bar(side)
    side.screen.click(TOOL_X[1], 20)
    wait_for(lambda: side.screen.color_near(*RECTANGLE, (35, 35, 47), 30), 30, "the Shapes pop-up")
    side.screen.click(*RECTANGLE)
    wait_for(lambda: not side.screen.color_near(*RECTANGLE, (35, 35, 47), 30), 30, "the Shapes pop-up to close")
    side.screen.click(*TOOL_BUTTON)
    bar_open(side, False)


def undo(side):
    """Undo, at the far end of the bar: the bar dragged to its end, then Undo once it shows usable
    (white, not grey)."""
    side.screen.click(*TOOL_BUTTON)
    bar_open(side)
    drag(side.screen, (450, 20), (100, 20))
    wait_for(lambda: side.screen.color_near(*UNDO_SCROLLED, (255, 255, 255), 20), 30, "Undo usable on %s's bar"
             % side.name)
    side.screen.click(*UNDO_SCROLLED)
    side.screen.xdotool("mousemove", 300, 300)
    side.screen.click(*TOOL_BUTTON)
    bar_open(side, False)


def draw_and_undo(drawer, other):
    """A rectangle dragged on the drawer's page shows on the other's, and the drawer's Undo takes it
    off there again."""
    if inked(other.screen, red):
        raise Failure("red on %s's page before anything was drawn" % other.name)
    choose_rectangle(drawer)
    drag(drawer.screen, (150, 120), (400, 250))
    try:
        wait_for(lambda: inked(other.screen, red) > 500, 60, "%s's rectangle on %s's page" % (drawer.name, other.name))
    except Failure:
        drawer.save("drawn")
        other.save("rectangle-not-shown")
        raise
    other.save("rectangle")
    # Where it is: the outline along the drag, nothing inside it.
    if inked(other.screen, red, (160, 130, 390, 240)) or not inked(other.screen, red, (145, 115, 155, 255)):
        other.save("rectangle-misplaced")
        raise Failure("%s's rectangle is not where it was drawn on %s's page" % (drawer.name, other.name))
    undo(drawer)
    try:
        wait_for(lambda: inked(other.screen, red) == 0, 60, "the rectangle gone from %s's page after %s's Undo"
                 % (other.name, drawer.name))
    except Failure:
        other.save("rectangle-not-undone")
        raise
    other.save("undone")


def write_text(writer, other, text):
    """Text from the bar's start: typed into its panel, saved into a box, and the box put on the page by
    a tap beside it with the rectangle still chosen. The other's page shows the text where the box was
    and nothing else new: the tap draws no shape, nor the rectangle again."""
    writer.screen.click(*TOOL_BUTTON)
    bar_open(writer)
    drag(writer.screen, (100, 20), (450, 20))
    # At the bar's start Shapes shows chosen (orange) under the pointer's old place.
    writer.screen.xdotool("mousemove", 300, 300)
    wait_for(lambda: writer.screen.color_near(50, 8, ORANGE, 30), 30, "Shapes at the start of the bar")
    writer.screen.click(TOOL_X[2], 20)
    dimmed = (153, 153, 153)
    wait_for(lambda: writer.screen.color_near(20, 280, dimmed, 20) and writer.screen.color_near(284, 130, (255,) * 3),
             30, "the text panel")
    writer.screen.click(*TEXT_FIELD)
    writer.screen.xdotool("type", "--delay", 20, text)
    writer.screen.click(*TEXT_SAVE)
    wait_for(lambda: writer.screen.color_near(20, 280, (255,) * 3), 30, "the text panel to close")
    if inked(other.screen, dark, TEXT_PLACE):
        raise Failure("%s's page shows something where the text goes before it is placed" % other.name)
    writer.screen.click(450, 200)
    try:
        wait_for(lambda: inked(other.screen, dark, TEXT_PLACE) > 100, 60, "%s's text on %s's page"
                 % (writer.name, other.name))
    except Failure:
        writer.save("text-placed")
        other.save("text-not-shown")
        raise
    other.save("text")
    if inked(other.screen, red):
        raise Failure("placing the text drew red on %s's page" % other.name)


def leave_board(side):
    """The bar's Back, at its start: the call's page again, upright."""
    side.screen.click(*TOOL_BUTTON)
    bar_open(side)
    side.screen.click(22, 20)
    wait_for(lambda: side.screen.color_near(*OUTSIDE_UPRIGHT, (0, 0, 0)), 30, "the call's page on %s's window"
             % side.name)


def invite(side, number):
    """Members, at the bar's far end, opens the connection panel; its Invite asks for the id, Return
    sends the invitation; Done goes back to the page."""
    open_bar(side)
    drag(side.screen, (450, 20), (100, 20))
    side.screen.xdotool("mousemove", 300, 300)
    wait_for(lambda: side.screen.color_near(*UNDO_SCROLLED, (255, 255, 255), 20)
             or side.screen.color_near(*UNDO_SCROLLED, (128, 128, 128), 50), 30, "the bar's far end")
    side.screen.click(*MEMBERS_SCROLLED)
    panel_bar = (51, 51, 51)
    wait_for(lambda: side.screen.color_near(200, 22, panel_bar, 16), 30, "the connection panel")
    side.screen.click(*PANEL_INVITE)
    wait_for(lambda: not side.screen.color_near(300, 250, (255, 255, 255)), 30, "the invitation's prompt")
    side.screen.xdotool("type", "--delay", 20, number)
    side.screen.xdotool("key", "Return")
    wait_for(lambda: side.screen.color_near(300, 250, (255, 255, 255)), 30, "the prompt to close")
    side.screen.click(*PANEL_DONE)
    wait_for(lambda: not side.screen.color_near(200, 22, panel_bar, 16), 30, "the panel to close")


def run(binary, source_dir, work, shots):
    start = Starter()
    try:
        service = start_relay(start, binary, work)
        port = e2e.free_port()
        registrar_log = open(os.path.join(work, "registrar.log"), "w")
        start([os.path.join(source_dir, "scripts", "local-registrar"), str(port), "1001", "secret", "1002", "", service],
              stdout=registrar_log, stderr=subprocess.STDOUT)
        wait_for(lambda: e2e.port_answers(port), 60, "the registrar on port %d" % port)
        e2e.resources_for_loopback(source_dir, os.path.join(work, "resources"))
        marked_picture(os.path.join(work, "marked.png"))

        bob = Side("bob", binary, work, shots, start)
        e2e.through_introduction(bob.app, bob.screen)
        e2e.sign_in(bob.app, bob.screen, port, user="1002")
        alice = Side("alice", binary, work, shots, start, ["--call", "01002"])
        e2e.through_introduction(alice.app, alice.screen)
        e2e.sign_in(alice.app, alice.screen, port, user="1001")

        where = wait_for(lambda: bob.screen.find(lambda r, g, b: g > 150 and r < 110 and b < 110), 60,
                         "Accept on Bob's ringing call")
        bob.screen.click(*where)
        open_board(alice)
        for side in (alice, bob):
            try:
                wait_for(lambda: board_shown(side), 60, "the call's board on %s's window" % side.name)
            except Failure:
                side.save("no-board")
                raise
        draw_and_undo(alice, bob)
        write_text(alice, bob, "Hello Bob")
        # Bob goes back to the call; Alice invites him from her board's connection panel, and his
        # window shows the board again, live: what he draws and undoes there shows on hers.
        leave_board(bob)
        invite(alice, "01002")
        try:
            wait_for(lambda: board_shown(bob), 60, "the board on Bob's window from Alice's invitation")
        except Failure:
            bob.save("not-invited")
            raise
        draw_and_undo(bob, alice)
        alice.app.stop()
        bob.app.stop()
    finally:
        e2e.stop_all(start.processes)


def main():
    return e2e.walk_from_command_line(__doc__, "zavrel-board.", "ZAVREL_BOARD_SCREENSHOTS", run,
                                      ("alice.log", "bob.log", "registrar.log", "whiteboard.log"))


if __name__ == "__main__":
    sys.exit(main())
