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
rectangle and his Undo show on her page. A picture Alice chooses in the file dialog of the bar's Image
and puts on the page shows on Bob's page where it is on hers; her pan in Move, let go while moving so
that the page coasts on, leaves Bob's page resting where hers does; a picture whose bytes the relay's
web service holds back until Alice has turned to a new page shows on Bob's first page when it is shown
again, and never on the new one. A web page the relay shares with the group (its message, the address in
the third field) opens on both boards. Then outside a call: Alice ends the call and calls Carol (01003,
baresip answering by itself); her board's invitation reaches Bob on his tabs, opens the board there,
joined, and the rectangle Alice drew before shows on his page. SIGTERM ends both with status 0 and no
crash report, the browser engine of the shared page gone first. Clicks go through xdotool, pictures are
grabbed with ffmpeg and kept as PNG files ($ZAVREL_BOARD_SCREENSHOTS, else a folder in the temporary
directory). Prints "N passed, N failed" at the end.

usage: two_instances_board_test.py ZAVREL_BINARY SOURCE_DIR
"""
import http.server
import os
import re
import subprocess
import sys
import threading
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import end_to_end_test as e2e  # noqa: E402
import screen_grab  # noqa: E402
from end_to_end_test import Failure, wait_for  # noqa: E402
from two_instances_test import marked_picture  # noqa: E402

# The display holds the upright window (320 x 568) and the landscape one (568 x 320) the board turns it to.
SIDE = 568


class Side:
    """One user's zavrel: its X server, data folder and process."""

    def __init__(self, name, binary, work, shots, start, extra_args=()):
        self.name = name
        display = e2e.start_display(start, os.path.join(work, name + "-xvfb.log"), SIDE, SIDE)
        # The old, slow grab until each step waits for its screen at rest (screen_grab.grab_with_ffmpeg).
        self.screen = e2e.Screen(display, shots, SIDE, SIDE, screen_grab.grab_with_ffmpeg)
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
# The names of the panel's first rows under "Available", below its buttons.
MEMBER_ROWS = [(20, 172, 140, 197), (20, 216, 140, 241), (20, 260, 140, 285)]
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


def invite(side, number, members):
    """Members, at the bar's far end, opens the connection panel, which lists the members on the board
    (their names in blue, one row each under "Available": as many as `members`, or at least the user's
    own when None); its Invite asks for the id, Return sends the invitation; Done goes back to the
    page."""
    open_bar(side)
    drag(side.screen, (450, 20), (100, 20))
    side.screen.xdotool("mousemove", 300, 300)
    wait_for(lambda: side.screen.color_near(*UNDO_SCROLLED, (255, 255, 255), 20)
             or side.screen.color_near(*UNDO_SCROLLED, (128, 128, 128), 50), 30, "the bar's far end")
    side.screen.click(*MEMBERS_SCROLLED)
    panel_bar = (51, 51, 51)
    wait_for(lambda: side.screen.color_near(200, 22, panel_bar, 16), 30, "the connection panel")
    try:
        wait_for(lambda: inked(side.screen, blue, MEMBER_ROWS[(members or 1) - 1]) > 20, 30,
                 "%s member%s listed on %s's connection panel" % (members or 1, "s" * ((members or 1) > 1),
                                                                 side.name))
        if members and members < len(MEMBER_ROWS) and inked(side.screen, blue, MEMBER_ROWS[members]):
            raise Failure("more than %d members listed on %s's connection panel" % (members, side.name))
    except Failure:
        side.save("panel-members")
        raise
    side.save("panel")
    side.screen.click(*PANEL_INVITE)
    wait_for(lambda: not side.screen.color_near(300, 250, (255, 255, 255)), 30, "the invitation's prompt")
    side.screen.xdotool("type", "--delay", 20, number)
    side.screen.xdotool("key", "Return")
    wait_for(lambda: side.screen.color_near(300, 250, (255, 255, 255)), 30, "the prompt to close")
    side.screen.click(*PANEL_DONE)
    wait_for(lambda: not side.screen.color_near(200, 22, panel_bar, 16), 30, "the panel to close")


def fake_control(service, what):
    """One of the relay fake's own controls (share a page, hold pictures) on its web service; its
    answer."""
    with urllib.request.urlopen("http://%s/fake/%s" % (service, what), timeout=30) as answer:
        return answer.read().decode()


def green(r, g, b):
    return g > 130 and r < 80 and b < 100


def blue(r, g, b):
    return b > 160 and r < 80 and g < 110


def magenta(r, g, b):
    return r > 170 and b > 150 and g < 90


def picture_file(work, name, colour):
    """A plain picture of the colour (ffmpeg's notation), 160 x 120, as a PNG file in the work folder."""
    path = os.path.join(work, name + ".png")
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=%s:s=160x120" % colour,
                    "-frames:v", "1", path], check=True, timeout=60)
    return path


def bar_at_start(side):
    """The tool bar slid out and dragged back to its start (Back first), come to rest."""
    open_bar(side)
    drag(side.screen, (100, 20), (450, 20))
    side.screen.xdotool("mousemove", 300, 300)
    last = [None]

    def still():
        strip = side.screen.pixels()[:50 * side.screen.width * 3]
        same, last[0] = strip == last[0], strip
        return same

    wait_for(still, 30, "the tool bar at rest on %s's window" % side.name)


def photo_dialog_shown(side):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Choose a Photo$"],
                           env=side.screen.env, capture_output=True, timeout=60)
    return found.returncode == 0 and found.stdout.strip() != b""


def put_picture(side, path, matches, move=0):
    """The bar's Image: the file dialog over the board takes the file's path and Return; the picture's
    box shows on the page (dragged the distance to the right), and a tap beside it puts the picture
    there."""
    bar_at_start(side)
    side.screen.click(TOOL_X[8], 20)
    wait_for(lambda: photo_dialog_shown(side), 30, "the file dialog on %s's window" % side.name)
    # The dialog lies over the middle of the landscape board, no larger than the window.
    side.screen.xdotool("mousemove", 284, 160)
    side.screen.xdotool("type", "--delay", 20, path)
    side.screen.xdotool("key", "Return")
    wait_for(lambda: not photo_dialog_shown(side) and inked(side.screen, matches, BOX) > 5000, 30,
             "the picture's box on %s's page" % side.name)
    if move:
        drag(side.screen, (150, 150), (150 + move, 150))
        moved = (BOX[0] + move, BOX[1], BOX[2] + move, BOX[3])
        wait_for(lambda: inked(side.screen, matches, moved) > 5000, 30, "the picture's box moved on %s's page"
                 % side.name)
    side.screen.click(30, 290)


BOX = (60, 60, 240, 240)  # where a picture's box shows first, on the page at rest


def inside(box, outer):
    return box[0] >= outer[0] - 4 and box[1] >= outer[1] - 4 and box[2] <= outer[2] + 4 and box[3] <= outer[3] + 4


def picture_shown(putter, other, matches, what, same_place=True):
    """The other's page shows the picture (where the putter's does)."""
    try:
        wait_for(lambda: inked(other.screen, matches, PAGE) > 5000, 60, "%s's %s on %s's page"
                 % (putter.name, what, other.name))
    except Failure:
        putter.save(what + "-put")
        other.save(what + "-not-shown")
        raise
    other.save(what)
    if not same_place:
        return
    where, theirs = putter.screen.bounds(matches), other.screen.bounds(matches)
    if not (where and theirs and inside(theirs, where) and inside(where, theirs)):
        raise Failure("%s's %s at %s on %s's page, at %s on %s's" % (putter.name, what, theirs, other.name, where,
                                                                     putter.name))


def pan(mover, other, matches):
    """Move, then the page dragged to the left (let go still moving, so it coasts on, at most to the
    page's right edge, where the picture at the page's right still shows): the other's page rests where
    the mover's does, the picture on it in the same place."""
    before = mover.screen.bounds(matches)
    bar_at_start(mover)
    mover.screen.click(TOOL_X[6], 20)
    mover.screen.click(*TOOL_BUTTON)
    bar_open(mover, False)
    drag(mover.screen, (400, 200), (300, 200))

    def same_place():
        here, there = mover.screen.bounds(matches), other.screen.bounds(matches)
        return here and there and here != before and inside(here, there) and inside(there, here)

    try:
        wait_for(same_place, 60, "%s's page where %s's rests after the pan" % (other.name, mover.name))
    except Failure:
        mover.save("panned")
        other.save("pan-not-followed")
        raise
    other.save("panned")


# The page widgets: the pages button (bottom right) slides the carousel in, whose "+" adds a page and
# whose chevron slides it away; the arrows at the sides turn the pages.
PAGES_BUTTON, NEW_PAGE, CAROUSEL_AWAY = (548, 295), (537, 234), (543, 190)
PREVIOUS_PAGE, NEXT_PAGE = (25, 120), (543, 120)
# Beside the arrows' chevrons, on their grey discs.
PREVIOUS_DISC, NEXT_DISC, ARROW_GREY = (14, 112), (532, 112), (153, 153, 153)


def arrows(side):
    return side.screen.color_near(*PREVIOUS_DISC, ARROW_GREY, 20), side.screen.color_near(*NEXT_DISC, ARROW_GREY, 20)


def on_page_two(side):
    """The last of two pages: a way back, none further."""
    return arrows(side) == (True, False)


def on_page_one(side):
    return arrows(side) == (False, True)


def new_page(side):
    """The pages button (with the tool bar slid back out of the way) and the carousel's "+"."""
    if side.screen.color_near(290, 46, BAR_GREY, 16):
        side.screen.click(*TOOL_BUTTON)
        bar_open(side, False)
    side.screen.click(*PAGES_BUTTON)
    try:
        # The "+" disc, beside its cross.
        wait_for(lambda: side.screen.color_near(524, 224, ARROW_GREY, 20), 30, "the pages' carousel")
    except Failure:
        side.save("no-carousel")
        raise
    side.screen.click(*NEW_PAGE)
    wait_for(lambda: on_page_two(side), 30, "a new page on %s's window" % side.name)
    side.screen.click(*CAROUSEL_AWAY)


def picture_after_turn(putter, other, service, path):
    """The relay's web service holds pictures back: the putter's picture is asked for by the other, and
    the putter turns to a new page before its bytes come. The other's new page stays without it; turned
    back, the first page shows it where it was put."""
    fake_control(service, "pictures?hold=1")
    try:
        put_picture(putter, path, blue)
        wait_for(lambda: fake_control(service, "pictures") != "0", 60, "%s asking for the picture" % other.name)
        new_page(putter)
        wait_for(lambda: on_page_two(other), 60, "the new page on %s's window" % other.name)
    finally:
        fake_control(service, "pictures?hold=0")
    wait_for(lambda: fake_control(service, "pictures") == "0", 60, "the picture's bytes sent")
    putter.screen.click(*PREVIOUS_PAGE)
    wait_for(lambda: on_page_one(other), 60, "the first page again on %s's window" % other.name)
    # Each member's own pan stays with its pages: only that it shows is compared.
    picture_shown(putter, other, blue, "picture-after-turn", same_place=False)
    # And the new page never took it.
    putter.screen.click(*NEXT_PAGE)
    wait_for(lambda: on_page_two(other), 60, "the second page again on %s's window" % other.name)
    if inked(other.screen, blue, PAGE):
        other.save("picture-on-wrong-page")
        raise Failure("the picture shows on %s's second page" % other.name)
    putter.screen.click(*PREVIOUS_PAGE)
    wait_for(lambda: on_page_one(other), 60, "the first page again on %s's window" % other.name)


class ColourPage(http.server.BaseHTTPRequestHandler):
    """A web page of one colour, for sharing."""

    def do_GET(self):
        body = b"<html><body style='margin:0;background:#c83cb4'>shared</body></html>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def shared_page(service, sides):
    """A web server of the test's own serves a page; the relay shares it with the group in the message's
    layout (the address in its third field): every board shows the page, until its Done."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), ColourPage)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        url = "http://127.0.0.1:%d/shared.html" % server.server_address[1]
        fake_control(service, "share?url=" + urllib.request.quote(url, safe=""))
        for side in sides:
            try:
                wait_for(lambda: inked(side.screen, magenta, (100, 100, 400, 250)) > 10000, 90,
                         "the shared page on %s's board" % side.name)
            except Failure:
                side.save("no-shared-page")
                raise
            side.save("shared-page")
        # Its Done puts it away: the board again.
        for side in sides:
            side.screen.click(38, 22)
            wait_for(lambda: not inked(side.screen, magenta, (100, 100, 400, 250)), 30,
                     "the shared page put away on %s's board" % side.name)
    finally:
        server.shutdown()


def ended_cleanly(side):
    """SIGTERM (a desktop session's logout) ends the window with status 0 and leaves no crash report."""
    side.app.stop()
    code = side.app.process.returncode
    reports = os.path.join(side.home, "CrashReports")
    crashes = [n for n in os.listdir(reports) if n.startswith("crash-")] if os.path.isdir(reports) else []
    if code != 0 or crashes:
        raise Failure("%s's zavrel ended with status %s, crash reports %s" % (side.name, code, crashes))


def end_call(side):
    """From the board: its Back, then End on the call's page (its bars brought back by the pointer); the
    window upright on the tabs."""
    leave_board(side)
    side.screen.xdotool("mousemove", *BOARD_BUTTON)
    wait_for(lambda: side.screen.color_near(*END_BUTTON, (217, 54, 54), 40), 30, "the call's bars on %s's window"
             % side.name)
    side.screen.click(*END_BUTTON)


# The Keypad's keys by digit (rows 71 points apart, columns 103 apart) and its video call key, the last
# of the action row below the keys.
KEYS = {d: (57 + 103 * ((int(d) - 1) % 3), 171 + 71 * ((int(d) - 1) // 3)) for d in "123456789"}
KEYS["0"] = (160, 171 + 71 * 3)
VIDEO_CALL_KEY = (44 + 77 * 2, 171 + 71 * 4)


def upright_on_tabs(side):
    """The upright window, no call over its tabs (the Keypad's keys show once its tab is chosen)."""
    key_face = (236, 238, 241)
    for _ in range(12):
        side.screen.click(160, 548)
        try:
            wait_for(lambda: side.screen.color_near(*OUTSIDE_UPRIGHT, (0, 0, 0))
                     and side.screen.color_near(KEYS["5"][0] - 30, KEYS["5"][1], key_face), 5,
                     "the Keypad on %s's window" % side.name)
            return
        except Failure:
            pass
    side.save("no-keypad")
    raise Failure("%s's window does not come back to its tabs" % side.name)


def video_call(side, number):
    """The Keypad: the number, then the video call key."""
    upright_on_tabs(side)
    for digit in number:
        side.screen.click(*KEYS[digit])
    side.screen.click(*VIDEO_CALL_KEY)


def clear_page(side):
    """The bar's Clear: the page empty, for everyone."""
    bar_at_start(side)
    side.screen.click(TOOL_X[10], 20)
    side.screen.click(*TOOL_BUTTON)
    bar_open(side, False)


def board_joined(side):
    """The board up, landscape, with its current-tool button: what the group drew may cover the page."""
    return side.screen.color_near(530, 10, ORANGE, 30) and not side.screen.color_near(*OUTSIDE_UPRIGHT, (0, 0, 0))


UNDONE_BOX = (290, 50, 510, 130)  # where the inviter's undone rectangle was


def invited_outside_a_call(inviter, invitee, number, service):
    """The inviter on the board of a call with someone else clears the page, drags a rectangle and
    undoes it, and drags another one, then invites the invitee, who is on the tabs and in no call: the
    invitation opens the board on the invitee's window, joined to the inviter's group, and the page
    there is the inviter's: the rectangle where it was drawn, not the undone one, nor the pictures put
    before the Clear (their bytes come after the Clear is replayed)."""
    clear_page(inviter)
    wait_for(lambda: not inked(inviter.screen, red) and not inked(inviter.screen, dark, TEXT_PLACE), 30,
             "the page cleared on %s's window" % inviter.name)
    choose_rectangle(inviter)
    drag(inviter.screen, (300, 60), (500, 120))
    wait_for(lambda: inked(inviter.screen, red, UNDONE_BOX) > 300, 30, "the first rectangle on %s's page"
             % inviter.name)
    undo(inviter)
    wait_for(lambda: not inked(inviter.screen, red, UNDONE_BOX), 30, "the first rectangle undone on %s's page"
             % inviter.name)
    drag(inviter.screen, (60, 255), (250, 310))
    wait_for(lambda: inked(inviter.screen, red, (50, 245, 260, 318)) > 300, 30, "the rectangle on %s's page"
             % inviter.name)
    served = int(fake_control(service, "pictures-served"))
    invite(inviter, number, members=None)
    try:
        wait_for(lambda: board_joined(invitee), 60, "the board on %s's window from the invitation" % invitee.name)
        wait_for(lambda: inked(invitee.screen, red, (55, 250, 65, 315)) > 50, 60,
                 "%s's rectangle on %s's page" % (inviter.name, invitee.name))
        # Both pictures' bytes came, after the Clear.
        wait_for(lambda: int(fake_control(service, "pictures-served")) >= served + 2, 60,
                 "the pictures put before the Clear fetched by %s" % invitee.name)
    except Failure:
        invitee.save("not-joined")
        raise
    invitee.save("joined")
    if inked(invitee.screen, red, (75, 268, 235, 298)):
        raise Failure("%s's rectangle is not where it was drawn on %s's page" % (inviter.name, invitee.name))
    if inked(invitee.screen, red, UNDONE_BOX):
        raise Failure("%s's undone rectangle shows on %s's page" % (inviter.name, invitee.name))
    if inked(invitee.screen, green) or inked(invitee.screen, blue):
        raise Failure("pictures put before the Clear show on %s's page" % invitee.name)



def video_in_vp8(resources):
    """Carol's baresip sends video in VP8 only, which the deployment turns on."""
    path = os.path.join(resources, "DefaultSetting.plist")
    with open(path) as f:
        text = f.read()
    text, n = re.subn(r"(<key>MEDIA_CODEC_USE_VP8</key>\s*)<false/>", r"\1<true/>", text)
    if n != 1:
        raise Failure("no MEDIA_CODEC_USE_VP8 setting in %s" % path)
    with open(path, "w") as f:
        f.write(text)


def run(binary, source_dir, work, shots):
    start = e2e.Starter()
    try:
        service = start_relay(start, binary, work)
        port = e2e.free_port()
        registrar_log = os.path.join(work, "registrar.log")
        # A third account, 01003 (the registrar's room account), for Carol: baresip, answering by itself.
        start([os.path.join(source_dir, "scripts", "local-registrar"), str(port), "1001", "secret", "1002", "", service],
              stdout=open(registrar_log, "w"), stderr=subprocess.STDOUT, env=dict(os.environ, ZAVREL_PTT_ROOM="01003"))
        wait_for(lambda: e2e.port_answers(port), 60, "the registrar on port %d" % port)
        start([os.path.join(source_dir, "scripts", "local-peer"), str(port), "1003", "secret", "1001"],
              stdin=subprocess.PIPE, stdout=open(os.path.join(work, "carol.log"), "w"), stderr=subprocess.STDOUT)
        e2e.resources_for_loopback(source_dir, os.path.join(work, "resources"))
        video_in_vp8(os.path.join(work, "resources"))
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
        invite(alice, "01002", members=2)
        try:
            wait_for(lambda: board_shown(bob), 60, "the board on Bob's window from Alice's invitation")
        except Failure:
            bob.save("not-invited")
            raise
        draw_and_undo(bob, alice)
        # Pictures: one put on the page shows on the other's; the page panned shows the same there;
        # one whose bytes come after the page was turned shows with its page.
        put_picture(alice, picture_file(work, "green", "0x1EA03C"), green, move=300)
        picture_shown(alice, bob, green, "picture")
        pan(alice, bob, green)
        picture_after_turn(alice, bob, service, picture_file(work, "blue", "0x1E3CC8"))
        shared_page(service, (bob, alice))
        # Outside a call: Alice ends the call with Bob and calls Carol; the invitation from her board
        # reaches Bob on his tabs.
        end_call(alice)
        upright_on_tabs(bob)
        wait_for(lambda: "REGISTER accepted: user=01003" in open(registrar_log, errors="replace").read(), 60,
                 "Carol registered")
        video_call(alice, "01003")
        open_board(alice)
        try:
            # Joined: what the group drew shows on it at once (pictures over the page's middle too).
            wait_for(lambda: board_joined(alice), 60, "the board of Alice's call with Carol")
        except Failure:
            alice.save("no-board-with-carol")
            raise
        invited_outside_a_call(alice, bob, "01002", service)
        # Both showed the shared page in the browser engine: SIGTERM still ends them cleanly.
        ended_cleanly(alice)
        ended_cleanly(bob)
    finally:
        e2e.stop_all(start.processes)


def main():
    return e2e.walk_from_command_line(__doc__, "zavrel-board.", "ZAVREL_BOARD_SCREENSHOTS", run,
                                      ("alice.log", "bob.log", "registrar.log", "whiteboard.log", "carol.log"))


if __name__ == "__main__":
    sys.exit(main())
