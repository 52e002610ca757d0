// SPDX-License-Identifier: MIT
/* The limit of the pager's start: the least that any terminal pager does before its
 * first page, as a minimal C program linked against the shared terminfo and C
 * libraries. It reads the file (as much as the pager reads), reads the terminal
 * description, and writes one screen: clear, then the file's first 23 lines, each
 * placed with cup. Then it ends.
 *
 *   limit FILE
 */
#include <curses.h> /* OK, ERR */
#include <fcntl.h>
#include <string.h>
#include <term.h>
#include <unistd.h>

enum { kColumns = 80, kTextRows = 23, kMaxRead = 65469 };

static char text[kMaxRead];
static char screen[8192];
static size_t used;

static void Put(const char* bytes, size_t length) {
  if (length > sizeof screen - used) length = sizeof screen - used;
  memcpy(screen + used, bytes, length);
  used += length;
}

static void PutCap(const char* cap) {
  if (cap != NULL && cap != (char*)-1) Put(cap, strlen(cap));
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  ssize_t n = read(fd, text, sizeof text);
  close(fd);
  if (n < 0) return 1;

  int error;
  if (setupterm(NULL, STDOUT_FILENO, &error) != OK) return 1;
  char* cup = tigetstr("cup");
  PutCap(tigetstr("clear"));
  ssize_t at = 0;
  for (int row = 0; row < kTextRows && at < n; ++row) {
    if (cup != NULL && cup != (char*)-1) PutCap(tiparm(cup, row, 0));
    ssize_t end = at;
    while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
    Put(text + at, (size_t)(end - at < kColumns ? end - at : kColumns));
    at = end;
    if (at < n && text[at] == '\r') ++at;
    if (at < n && text[at] == '\n') ++at;
  }
  return write(STDOUT_FILENO, screen, used) == (ssize_t)used ? 0 : 1;
}
