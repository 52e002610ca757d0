# SPDX-License-Identifier: MIT
"""The terminal as it was found: checks for a unittest.TestCase on a tmux.Pane whose
command has ended."""


class TerminalChecks:
    """A mixin for unittest.TestCase."""

    def assert_terminal_as_found(self, pane, untouched=False, echo=b"", typed_ahead=False):
        """The pane as it was before the command ran: the same terminal modes (stty -g),
        the same tmux modes (normal screen, cursor shown, no keypad, mouse, insert or
        origin mode, the whole screen to scroll, the same title), no clipboard set,
        alternate scroll mode switched off again if it was switched on, and the
        wrapper's note after the command on the screen in the default colours. With
        `untouched`, the command did not write a single byte to the terminal either
        (`echo` is what the terminal itself echoed meanwhile, such as ^C). With
        `typed_ahead`, the terminal echoes input that the command left unread, which
        may overwrite the note: only the modes are checked then."""
        self.assertEqual(pane.read("stty.after"), pane.read("stty.before"), "terminal modes")
        self.assertEqual(pane.modes(), pane.modes_before, "the pane's modes")
        self.assertEqual(pane.tmux("list-buffers"), "", "the clipboard was set")
        raw = pane.raw_between()
        if untouched:
            self.assertEqual(raw, echo, "the terminal was written to")
        self.assertLessEqual(raw.rfind(b"\x1b[?1007h"), raw.rfind(b"\x1b[?1007l"), "alternate scroll left on")
        if pane.width < len("after") or pane.height < 2 or typed_ahead:
            return
        after = pane.tmux("capture-pane", "-p", "-e", "-t", "pane")
        self.assertRegex(after, r"(^|\n)(\^C)?after\n", "the wrapper's note after the command is not on the screen")
        self.assertNotRegex(after, r"\x1b\[[0-9;]*m(\x1b\[[0-9;]*m)*after\n", "colours left set")

    def assert_screen_restored(self, pane):
        """The normal screen shows what it held before the command: the wrapper's two
        notes on the first two rows."""
        rows = pane.rows()
        self.assertEqual([rows[0].rstrip(), rows[1].rstrip()], ["before", "after"], "the screen before the command")

