#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual pages as roff: mandoc's lint finds nothing, man-db renders them without
# a warning, lexgrog (whatis) reads their NAME lines, the version on them is the
# project's, and the rendered text describes what a user of each program needs.
#
# Usage: manual_pages.sh MAN_DIR VERSION
source "$(dirname "$0")/lib.sh"
man_dir=$1
version=$2

for tool in mandoc man lexgrog; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

# The text of a page as a reader sees it, on one line with single blanks: mandoc
# does not hyphenate, and the overstrikes of bold and underline are taken out.
plain_text() {
  mandoc -T utf8 -O width=1000 "$1" | sed 's/.\x08//g' | tr -s ' \n' '  '
}

for page in dospager bravolt; do
  source_file="$man_dir/$page.1"

  lint=$(mandoc -T lint -W style "$source_file" 2>&1) || true
  [ -z "$lint" ] || fail "$page: mandoc -T lint:"$'\n'"$lint"

  # man-db's own rendering, groff's warnings on.
  if ! rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$source_file" 2>"$work/$page.warnings"); then
    fail "$page: man -l failed"
  fi
  [ -s "$work/$page.warnings" ] && fail "$page: man -l warned:"$'\n'"$(cat "$work/$page.warnings")"
  # The same in the C locale, where groff has no glyphs beyond ASCII.
  LC_ALL=C MANWIDTH=80 man --warnings -l "$source_file" >/dev/null 2>"$work/$page.warnings.c" ||
    fail "$page: LC_ALL=C man -l failed"
  [ -s "$work/$page.warnings.c" ] && fail "$page: LC_ALL=C man -l warned:"$'\n'"$(cat "$work/$page.warnings.c")"
  [[ ${rendered%%$'\n'*} == "${page^^}(1) "* ]] || fail "$page: man -l shows no ${page^^}(1) header"

  whatis_line=$(lexgrog "$source_file" 2>&1) || fail "$page: lexgrog cannot parse the page: $whatis_line"
  [[ $whatis_line == *": \"$page - "* ]] || fail "$page: lexgrog reads [$whatis_line]"

  grep -q "^\.TH ${page^^} 1 [0-9-]* \"pager and bravolt $version\" " "$source_file" ||
    fail "$page: the .TH line does not carry version $version"
done

# What the text must tell: the keys, the search rules, the status texts, the exit
# statuses, the environment, the installed name and the DOS builds; for bravolt
# also the order of options, the limits, the empty file, the ends by a signal, the
# note listing, the MIDI file and the check of the strings.
dospager_text=$(plain_text "$man_dir/dospager.1")
bravolt_text=$(plain_text "$man_dir/bravolt.1")
while IFS='|' read -r page phrase; do
  [ -z "$page" ] && continue
  text_var="${page}_text"
  grep -qF -- "$phrase" <<<"${!text_var}" || fail "$page(1) does not say [$phrase]"
done <<'EOF'
dospager|SYNOPSIS dospager [option]... [--] [file]
dospager|-u, --unix Read a line feed (LF, 0Ah) that does not stand directly behind a carriage return as a line end too
dospager|The environment variable DOSPAGER can hold default options
dospager|the pager shows what comes on standard input
dospager|A longer name is carried there cut to 127 bytes
dospager|dospager: notes.txt: No such file or directory
dospager|2 A mistake on the command line
dospager|KEYS PgDn One page (23 lines) down
dospager|Home The top of the file
dospager|End The last page
dospager|F10 Repeat the last search.
dospager|Esc Quit. The exit status is 0.
dospager|“Search:”
dospager|“(F10 will repeat this search)”
dospager|“Searching”
dospager|“Not Found!”
dospager|up to 31 characters
dospager|Only the letters a to z match without regard to case.
dospager|The search starts on the line below the top line of the page
dospager|F10 repeats the search for the same text from the new top line
dospager|A file whose lines end in LF alone, as Unix text files do, is one single long line
dospager|EXIT STATUS 0 The user pressed Esc, or --help or --version was given. 1 The file cannot be opened
dospager|FILE NOT FOUND!! is written on standard output
dospager|1 There is no usable terminal
dospager|128+n The program was ended by signal n
dospager|130 for Control-C
dospager|ENVIRONMENT DOSPAGER Default options, read before the command line's
dospager|TERM The type of the terminal
dospager|LC_ALL, LC_CTYPE, LANG
dospager|FILES file
dospager|/dev/tty
dospager|installs this program as /usr/bin/dospager
dospager|PAGER.COM, with cmake --preset dos (see docs/dos.md
bravolt|SYNOPSIS bravolt [OPTION]... [STRING]... DESCRIPTION
bravolt|-o, --output=FILE
bravolt|--volume=N
bravolt|EXIT STATUS 0 The music was played, or the WAV file written, to its end
bravolt|1 No sound could be played
bravolt|2 The command line is wrong
bravolt|128+n The program was ended by signal n
bravolt|bravolt: cannot reach the sound server at
bravolt|bravolt: cannot play sound: no audio device
bravolt|SDL_AUDIODRIVER
bravolt|PULSE_SERVER
bravolt|BRAVOLT.COM, with cmake --preset dos (see docs/dos.md
bravolt|Options and strings may be given in any order, also when the environment variable POSIXLY_CORRECT is set
bravolt|bravolt takes at most 256 strings, from the arguments and standard input together, and each at most 65,535 bytes long
bravolt|bravolt: more than 256 music strings
bravolt|bravolt: music string n is longer than 65,535 bytes (line l of standard input)
bravolt|bravolt: the music is too long for a WAV file (more than 12 hours)
bravolt|bravolt: cannot read standard input: reason
bravolt|A FILE by name is whole or not there
bravolt|fails with the reason Bad file descriptor and exit status 1
bravolt|Control-Z (SIGTSTP) takes the line away before the program stops
bravolt|valid WAV file of no samples: its header of 44 bytes
bravolt|erased at the end, also when a signal ends the program, whichever it is
bravolt|The line never reaches the terminal's last column, so it never wraps
bravolt|ends the program quietly by SIGPIPE (141)
bravolt|--notes List the notes on standard output instead of playing them
bravolt|This output is stable
bravolt|--program=N The instrument of the MIDI file: program N of General MIDI's list of programs, 1 to 128
bravolt|octave 2's A, 440 Hz, is note 69 (A4)
bravolt|a valid MIDI file of a header and an end of track alone
bravolt|--check Read the strings as they would be played, play nothing
bravolt|Each line is string N:COLUMN: MESSAGE.
bravolt|with --check, nothing was found
bravolt|With --check: something was found, and the lines say what.
EOF

finish
