# SPDX-License-Identifier: MIT
"""What the project's Python tests share.

- pc: the PC's own constants (scan codes, attribute bits, equipment display bits,
  the glyphs of code page 437), plain data.
- sandbox: a private folder for a test's HOME, XDG_RUNTIME_DIR, TMUX_TMPDIR, HISTFILE
  and TMPDIR, removed at the end; also a command that runs any program inside one.
- tmux: a terminal of our own, a tmux pane driven as a user drives it, its raw output
  recorded.
- screen: the cells of a captured pane with their colours, and how a PC attribute
  looks on a terminal.
- checks: the terminal left as it was found.
- unprivileged: a pane's program run as the user nobody when the tests run as root
  (from a copy in the pane's folder where nobody cannot reach the build).
- sound: a private sound server (PipeWire where the machine's sound is PipeWire's,
  PulseAudio otherwise) with a null sink to record from.
- leftovers: what a test run left in the home and temporary folders.
- discover: the test classes of a file, for CMake.

Import it with tests/support on sys.path (CMake sets PYTHONPATH for every test).
"""
