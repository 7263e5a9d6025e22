#!/usr/bin/env python3
"""Two zavrels on a whiteboard in a call; the relay shares a web page, which opens on both boards in the
browser engine and is put away with its Done; then SIGTERM (a desktop session's logout) ends each window
while it still shows the board: both end with status 0 and leave no crash report. The engine's view is
the last thing a board holds of the page. Prints "N passed, N failed" at the end."""
import os
import subprocess
import sys

import end_to_end_test as e2e
import two_instances_board_test as board


def run(binary, source_dir, work, shots):
    start = e2e.Starter()
    try:
        service = board.start_relay(start, binary, work)
        port = e2e.free_port()
        start([os.path.join(source_dir, "scripts", "local-registrar"), str(port), "1001", "secret", "1002", "", service],
              stdout=open(os.path.join(work, "registrar.log"), "w"), stderr=subprocess.STDOUT)
        board.wait_for(lambda: e2e.port_answers(port), 60, "the registrar on port %d" % port)
        e2e.resources_for_loopback(source_dir, os.path.join(work, "resources"))
        board.video_in_vp8(os.path.join(work, "resources"))
        board.marked_picture(os.path.join(work, "marked.png"))
        bob = board.Side("bob", binary, work, shots, start)
        e2e.through_introduction(bob.app, bob.screen)
        e2e.sign_in(bob.app, bob.screen, port, user="1002")
        alice = board.Side("alice", binary, work, shots, start, ["--call", "01002"])
        e2e.through_introduction(alice.app, alice.screen)
        e2e.sign_in(alice.app, alice.screen, port, user="1001")
        where = board.wait_for(lambda: bob.screen.find(lambda r, g, b: g > 150 and r < 110 and b < 110), 60,
                               "Accept on Bob's ringing call")
        bob.screen.click(*where)
        board.open_board(alice)
        for side in (alice, bob):
            board.wait_for(lambda: board.board_shown(side), 60, "the call's board on %s's window" % side.name)
        board.shared_page(service, (bob, alice))
        board.ended_cleanly(bob)
        board.ended_cleanly(alice)
    finally:
        e2e.stop_all(start.processes)


def main():
    return e2e.walk_from_command_line(__doc__, "zavrel-board-page.", "ZAVREL_BOARD_PAGE_SCREENSHOTS", run,
                                      ("alice.log", "bob.log", "registrar.log", "whiteboard.log"))


if __name__ == "__main__":
    sys.exit(main())
