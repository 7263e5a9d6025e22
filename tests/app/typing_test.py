#!/usr/bin/env python3
"""Where a person types, pastes and looks, in the real zavrel under Xvfb, signed in as the end-to-end
walk signs in (the operator fake and its registrar on 127.0.0.1):
- the first steps of the README's chat, rooms and contacts rows as written, typing without a click
  first: Messages, the compose button, "01002" and Return open the chat; its people button, Add More
  Participants, "01003" and Return choose 01003; Contacts, "+", Add Zavrel Friend, "01005" and Return
  find Eve Evans;
- Add Zavrel Friend's results for "a" scrolled to their end: the last row rests whole above the tab bar;
- on the Keypad, a right click on the number field opens an edit menu over the keys whose Paste takes
  the click (the keys beneath do not), and a middle click pastes the X selection: "(010) 0-2" from
  either enters as "01002", as the keys would have typed it.
The field's number is read back as a person would copy it out (Ctrl+A, Ctrl+C), through xclip, which
also sets the selections. Screenshots go to $ZAVREL_TYPING_SCREENSHOTS, else to a temporary folder.
Prints "N passed, N failed".

usage: typing_test.py ZAVREL_BINARY SOURCE_DIR
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import end_to_end_test as e2e  # noqa: E402
from end_to_end_test import Failure, wait_for, WIDTH, HEIGHT  # noqa: E402

# The tab bar's items (Messages, Contacts, Keypad, Meetings, More), 64 points apart.
TABS = {name: (32 + 64 * i, HEIGHT - 20) for i, name in enumerate(("Messages", "Contacts", "Keypad"))}
TAB_BAR_TOP = HEIGHT - 49
NAV_RIGHT = (295, 22)  # the navigation bar's right button: compose, "+", the chat's people button
ADD_MORE_ROW = (150, 183)  # the chat panel's "Add More Participants"
PICKER_DONE_BOX = (262, 24, 310, 42)  # the participant picker's Done, blue once someone is chosen
PICKER_FIELD = (150, 86)  # a picker's field, under its bar
NUMBER_FIELD, NUMBER_FIELD_BOX = (136, 108), (10, 84, 262, 132)  # the Keypad's number field
KEY_5 = e2e.KEY_5
KEY_FACE = (236, 238, 241)
ADD_FACE = (225, 230, 236)  # a result row's "Add" button
AVATAR_FACE, AVATAR_X = (217, 221, 227), 18  # a result row's avatar, and a column of its background
ADD_FRIEND_ITEM = (160, 398)  # the Contacts "+" sheet's first item
SEARCH_FIELD = (100, 66)  # Add Zavrel Friend's search bar, the list's header


def near(raw, x, y, rgb, tolerance=12):
    i = (y * WIDTH + x) * 3
    return all(abs(raw[i + k] - rgb[k]) <= tolerance for k in range(3))


class Walk:
    """The signed-in window, as a person works it: taps, typing and the X selections."""

    def __init__(self, screen):
        self.screen = screen

    def set_selection(self, which, text):
        # xclip stays behind to serve the selection until another client takes it: its output is not
        # waited for.
        done = subprocess.run(["xclip", "-selection", which, "-i"], input=text, text=True, env=self.screen.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        if done.returncode != 0:
            raise Failure("xclip could not set the %s selection" % which)

    def field_text(self):
        """What the focused field holds, copied out as a person copies it (an empty field copies nothing,
        which leaves the mark)."""
        mark = "nothing copied"
        self.set_selection("clipboard", mark)
        self.screen.xdotool("key", "ctrl+a", "ctrl+c")
        got = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, text=True,
                             env=self.screen.env, timeout=30)
        text = got.stdout if got.returncode == 0 else ""
        return "" if text == mark else text

    def still(self):
        """The window the same over two pictures a moment apart."""
        first = self.screen.pixels()
        time.sleep(0.2)
        return first == self.screen.pixels()

    def tap(self, point, what):
        """A click, then the window at rest (a screen slides in, a sheet rises)."""
        self.screen.click(*point)
        wait_for(self.still, 30, what + " at rest")

    def type_and_return(self, text):
        self.screen.xdotool("type", "--delay", 20, text)
        self.screen.xdotool("key", "Return")

    def keypad(self):
        self.tap(TABS["Keypad"], "the Keypad")
        wait_for(lambda: near(self.screen.pixels(), KEY_5[0] - 30, KEY_5[1], KEY_FACE), 30, "the Keypad's keys")

    def expect_field(self, text, what):
        """The focused field comes to hold `text` (the keys reach the program a moment after xdotool)."""
        last = [None]

        def holds():
            last[0] = self.field_text()
            return last[0] == text

        try:
            wait_for(holds, 10, "%r in the number field" % text)
        except Failure:
            raise Failure("%s left %r in the number field" % (what, last[0]))

    def clear_field(self):
        self.screen.xdotool("key", "ctrl+a", "BackSpace")


def chat_shown(screen):
    """The chat's bottom bar: its grey, the white text field and the blue "+" of attachments."""
    raw = screen.pixels()
    return all(near(raw, x, y, rgb) for x, y, rgb in
               ((100, 480, (239, 239, 244)), (145, 497, (255, 255, 255)), (20, 497, (0, 122, 255))))


def shows_in(screen, box, matches, at_least=10):
    raw = screen.pixels()
    return sum(1 for y in range(box[1], box[3]) for x in range(box[0], box[2])
               if matches(*raw[(y * WIDTH + x) * 3:][:3])) >= at_least


def new_chat(walk, click_first=False):
    """Messages, the compose button, "01002" and Return: the chat with 01002."""
    screen = walk.screen
    walk.tap(TABS["Messages"], "the Messages tab")
    walk.tap(NAV_RIGHT, "the new chat's picker")
    screen.save("new-chat-picker")
    if click_first:
        screen.click(*PICKER_FIELD)
    walk.type_and_return("01002")
    try:
        wait_for(lambda: chat_shown(screen) and walk.still(), 30, "the chat with 01002, opened by typing alone")
    except Failure:
        screen.save("no-chat")
        raise
    screen.save("chat")


def chat_row(walk):
    """The chat row's first steps as written: Messages, the compose button, type 01002 and Return."""
    new_chat(walk)


def rooms_row(walk):
    """The rooms row's: in the chat with 01002, the people button, Add More Participants, type 01003 and
    Return: 01003 is chosen."""
    screen = walk.screen
    if not chat_shown(screen):
        new_chat(walk, click_first=True)  # the chat row's own fault is told there
    walk.tap(NAV_RIGHT, "the chat's panel")
    walk.tap(ADD_MORE_ROW, "the participant picker")
    walk.type_and_return("01003")
    try:
        wait_for(lambda: shows_in(screen, PICKER_DONE_BOX, lambda r, g, b: b > 200 and r < 80 and 90 < g < 150),
                 30, "the picker's Done with 01003 chosen by typing alone")
    except Failure:
        screen.save("not-chosen")
        raise
    screen.save("participant-chosen")
    # Back out of the picker, the panel and the chat.
    for _ in range(3):
        screen.xdotool("key", "Escape")
        wait_for(walk.still, 30, "the screen at rest after Escape")


def add_zavrel_friend(walk):
    """Contacts (at its root), "+", "Add Zavrel Friend"."""
    walk.tap(TABS["Contacts"], "the Contacts tab")
    walk.tap(NAV_RIGHT, "the \"+\" menu")
    walk.screen.save("contacts-plus")
    walk.tap(ADD_FRIEND_ITEM, "Add Zavrel Friend")


def contacts_row(walk):
    """The contacts row's: Contacts, "+", Add Zavrel Friend, type 01005 and Return: Eve Evans is found,
    with her Add."""
    add_zavrel_friend(walk)
    walk.type_and_return("01005")
    try:
        wait_for(lambda: add_buttons(walk.screen), 30, "Eve Evans found by typing alone")
    except Failure:
        walk.screen.save("not-found")
        raise
    walk.screen.save("friend-found")
    walk.screen.click(*TABS["Contacts"])  # back to the tab's root


def results_end(walk):
    """Add Zavrel Friend's results for "a", scrolled to their end with the wheel: the last rests whole
    above the tab bar."""
    screen = walk.screen
    add_zavrel_friend(walk)
    screen.click(*SEARCH_FIELD)
    screen.xdotool("key", "ctrl+a")
    walk.type_and_return("a")
    wait_for(lambda: len(add_buttons(screen)) > 3, 30, "the people found for \"a\"")
    for _ in range(3):
        for _ in range(10):
            screen.xdotool("mousemove", 160, 300, "click", 5)
        wait_for(walk.still, 30, "the list at rest")
    screen.save("results-end")
    boxes = avatars(screen)
    last = boxes[-1] if boxes else None
    # Whole (as tall as the tallest), and clear of the tab bar: a row cut by the bar is one that is not.
    if not last or last[1] - last[0] < max(b[1] - b[0] for b in boxes) or last[1] >= TAB_BAR_TOP - 2:
        raise Failure("the last result does not rest whole above the tab bar (avatars at rows %s)" % boxes)
    screen.click(*TABS["Contacts"])


def spans(rows):
    """Runs of consecutive rows, as (first, last)."""
    runs = []
    for y in rows:
        if runs and y == runs[-1][1] + 1:
            runs[-1][1] = y
        else:
            runs.append([y, y])
    return [tuple(r) for r in runs]


def avatars(screen):
    """The spans (top, bottom) of the result rows' avatars between the navigation and tab bars."""
    raw = screen.pixels()
    return spans(y for y in range(44, TAB_BAR_TOP) if near(raw, AVATAR_X, y, AVATAR_FACE, 3))


def add_buttons(screen):
    """The spans (top, bottom) of the result rows' Add buttons (whole or cut), or []."""
    raw = screen.pixels()
    return spans(y for y in range(44, HEIGHT) if sum(1 for x in range(240, 310) if near(raw, x, y, ADD_FACE, 4)) > 40)


def keypad_menu_paste(walk):
    """A right click on the Keypad's number field: the edit menu over the keys, whose Paste takes the
    click and enters "(010) 0-2" as "01002"."""
    screen = walk.screen
    walk.keypad()
    # A right click opens the edit menu over the keys; its Paste takes the click.
    walk.set_selection("clipboard", "(010) 0-2")
    before = screen.pixels()
    screen.xdotool("mousemove", *NUMBER_FIELD, "click", 3)
    wait_for(walk.still, 30, "the window at rest after the right click")
    after = screen.pixels()

    def in_field(x, y):
        box = NUMBER_FIELD_BOX
        return box[0] <= x < box[2] and box[1] <= y < box[3]

    # The menu is a dark strip that was not there before, beside the field.
    def darkened(i):
        return max(after[i:i + 3]) < 80 and sum(abs(after[i + k] - before[i + k]) for k in range(3)) > 60

    changed = [p for p in ((i // 3 % WIDTH, i // 3 // WIDTH) for i in range(0, len(after), 3) if darkened(i))
               if not in_field(*p)]
    screen.save("edit-menu")
    if len(changed) < 200:
        raise Failure("no edit menu in sight after a right click on the number field")
    # Its rows are those with a long run of such pixels (a pointer or a caret has a few).
    per_row = {}
    for x, y in changed:
        per_row.setdefault(y, []).append(x)
    rows = {y: xs for y, xs in per_row.items() if len(xs) >= 30}
    if len(rows) < 10:
        raise Failure("no edit menu in sight after a right click on the number field")
    top, bottom = min(rows), max(rows)
    left, right = min(min(xs) for xs in rows.values()), max(max(xs) for xs in rows.values())
    menu = ((left + right) // 2, (top + bottom) // 2)
    screen.click(*menu)
    walk.expect_field("01002", "the edit menu's Paste of \"(010) 0-2\"")
    walk.clear_field()


def keypad_middle_paste(walk):
    """A middle click on the Keypad's number field pastes the X selection through the same filter."""
    screen = walk.screen
    walk.keypad()
    screen.click(*NUMBER_FIELD)
    walk.clear_field()
    walk.set_selection("primary", "(010) 0-2")
    screen.xdotool("mousemove", *NUMBER_FIELD, "click", 2)
    walk.expect_field("01002", "a middle-click paste of \"(010) 0-2\"")
    screen.save("middle-click-paste")
    walk.clear_field()


def walk_signed_in(app, screen, port):
    """Each part is tried whatever became of the one before, and every failure is told."""
    walk = Walk(screen)
    failures = []
    for part in (keypad_menu_paste, keypad_middle_paste, chat_row, rooms_row, contacts_row, results_end):
        try:
            part(walk)
        except Failure as failure:
            failures.append("%s: %s" % (part.__name__, failure))
            for _ in range(4):
                screen.xdotool("key", "Escape")
    if failures:
        raise Failure("; ".join(failures))


def main():
    def walk(binary, source_dir, work, shots):
        e2e.run(binary, source_dir, work, shots, signed_in=walk_signed_in)

    if e2e.missing_tools(("xclip",)):
        return 1
    return e2e.walk_from_command_line(__doc__, "zavrel-typing.", "ZAVREL_TYPING_SCREENSHOTS", walk,
                                      ("zavrel.log", "registrar.log", "operator.log", "xvfb.log"))


if __name__ == "__main__":
    sys.exit(main())
