// SPDX-License-Identifier: MIT
// The player's output files (see file_output.h): standard output as it streams, a
// file by name made whole under a temporary name and renamed into place, and the
// standard streams as the program was started with them.
#include "platform/linux/audio/file_output.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/audio/ending_signals.h"
#include "platform/linux/process/end.h"
#include "platform/linux/process/messages.h"
#include "platform/linux/process/process.h"
#include "platform/linux/process/quote.h"
#include "platform/linux/process/write_all.h"

namespace audio {
namespace {

// ---- The file made under a temporary name ---------------------------------------------

// The longest name of one directory entry (NAME_MAX), the random letters that make
// a temporary name its own, and the most symbolic links followed from a name (as
// the kernel follows at most 40).
constexpr size_t kLongestEntry = 255;
constexpr size_t kRandomLetters = 6;
constexpr int kMostLinks = 40;

// The one file of a run that is written by name (a WAV or a MIDI file). Its
// temporary name is made before the file is created, so that the handler of the
// ending signals has only to remove it.
struct Pending {
  char* temporary = nullptr;              // ".NAME.XXXXXX" beside the target
  char* target = nullptr;                 // the name it takes once complete
  volatile std::sig_atomic_t exists = 0;  // the temporary file is there
  bool cleanUpRegistered = false;
};
Pending pending;

// Removes the temporary file, if there is one. Async-signal-safe: the handler of the
// ending signals calls it, and so does every failure and the end of the program.
void RemovePending() {
  if (!pending.exists) return;
  unlink(pending.temporary);
  pending.exists = 0;
}

// Blocks every signal that can be blocked while the temporary file comes or goes,
// so that it is never there without `pending.exists` saying so.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// "cannot write 'NAME': reason" (the name is "standard output" for "-"); a pipe
// whose reader has gone away ends the program by SIGPIPE instead, as a filter ends.
// What was written under the temporary name is removed first.
[[noreturn]] void FailWriting(OutputFile& file, const char* what, int error) {
  file.fd = -1;  // nothing more to finish
  RemovePending();
  lnx::EndIfReaderGone(error);
  const char* name = std::strcmp(file.name, "-") == 0 ? "standard output" : lnx::Quoted(file.name, lnx::QuoteStyle::kAlways);
  lnx::Fail({"cannot ", what, " ", name, ": ", std::strerror(error)});
}

// "cannot create 'NAME': reason", NAME as the command line gave it.
[[noreturn]] void FailCreating(const char* path, int error) {
  lnx::Fail({"cannot create ", lnx::Quoted(path, lnx::QuoteStyle::kAlways), ": ", std::strerror(error)});
}

// Memory of its own for `length` bytes of `text` and a NUL; it lives until the end.
char* Copy(const char* text, size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) lnx::Fail("out of memory");
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// The bytes of `name` up to and with its last slash: its directory ("" for none).
size_t DirectoryLength(const char* name) {
  const char* slash = std::strrchr(name, '/');
  return slash ? size_t(slash - name) + 1 : 0;
}

// Where the symbolic link `name` leads, whole at any length, as a name that is good
// from here: a relative one is taken in the link's own directory. Null when it
// cannot be read, with errno saying why.
char* FollowLink(const char* name) {
  for (size_t size = 256;; size *= 2) {
    char* read = static_cast<char*>(std::malloc(size));
    if (read == nullptr) lnx::Fail("out of memory");
    ssize_t n = readlink(name, read, size);
    if (n < 0 || size_t(n) < size) {
      if (n < 0) {
        int error = errno;
        std::free(read);
        errno = error;
        return nullptr;
      }
      size_t directory = read[0] == '/' ? 0 : DirectoryLength(name);
      char* next = static_cast<char*>(std::malloc(directory + size_t(n) + 1));
      if (next == nullptr) lnx::Fail("out of memory");
      std::memcpy(next, name, directory);
      std::memcpy(next + directory, read, size_t(n));
      next[directory + size_t(n)] = '\0';
      std::free(read);
      return next;
    }
    std::free(read);
  }
}

// Whether the entry `name` lies in the process file system (/proc/self/fd/1, where
// /dev/stdout leads): a link there is an open descriptor, not a file's name.
bool InProcessFiles(const char* name) {
  size_t directory = DirectoryLength(name);
  char* in = directory == 0 ? Copy(".", 1) : Copy(name, directory);
  struct statfs system = {};
  bool proc = statfs(in, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
  std::free(in);
  return proc;
}

// Whether the link `name` (one in the process file system) is one of this
// process's standard descriptors that was closed at the start: /dev/stdout leads
// to /proc/self/fd/1, /dev/fd/2 to /proc/self/fd/2. Those hold /dev/null now, in the
// closed one's place, and are not to be written in silence.
bool ClosedStandardStream(const char* name) {
  size_t directory = DirectoryLength(name);
  const char* number = name + directory;
  if (std::strlen(number) != 1 || number[0] < '0' || number[0] > '2' || !lnx::WasClosed(number[0] - '0'))
    return false;
  char* in = Copy(name, directory);
  struct stat here = {}, own = {};
  bool same = stat(in, &here) == 0 && stat("/proc/self/fd", &own) == 0 && here.st_dev == own.st_dev &&
              here.st_ino == own.st_ino;
  std::free(in);
  return same;
}

// The regular file that -o PATH makes or replaces: its name at the end of the
// symbolic links from PATH, with `found` set and `existing` filled when it is
// there. Null when PATH is to be written in place: it names no regular file (a
// device, a named pipe), or leads there through an open descriptor of /proc, as
// /dev/stdout does: the file behind such a descriptor is the caller's, who may be
// reading it through that descriptor, and is not to be swapped for another. Ends
// the program, as opening PATH would, when it names a directory or cannot be
// reached, and when the file there may not be written; and, as "-" does, when it
// leads to a standard descriptor that was closed at the start.
char* FileToMake(const char* path, struct stat& existing, bool& found) {
  size_t length = std::strlen(path);
  if (length > 0 && path[length - 1] == '/') FailCreating(path, EISDIR);
  struct stat given = {};
  bool there = stat(path, &given) == 0;
  if (!there && errno != ENOENT) FailCreating(path, errno);
  if (there && S_ISDIR(given.st_mode)) FailCreating(path, EISDIR);
  char* name = Copy(path, length);
  found = false;
  for (int links = 0;; ++links) {
    struct stat entry = {};
    if (lstat(name, &entry) != 0) {
      if (errno != ENOENT) FailCreating(path, errno);
      break;  // a new file, also where a link leads nowhere yet
    }
    if (!S_ISLNK(entry.st_mode)) {
      found = true;
      existing = entry;
      break;
    }
    if (links == kMostLinks) FailCreating(path, ELOOP);
    if (InProcessFiles(name)) {
      if (ClosedStandardStream(name)) FailCreating(path, EBADF);
      std::free(name);
      return nullptr;
    }
    char* next = FollowLink(name);
    if (next == nullptr) FailCreating(path, errno);
    std::free(name);
    name = next;
  }
  // No regular file is written in place; and the links followed by hand must have
  // come where the system's own lookup came.
  bool same = found && existing.st_dev == given.st_dev && existing.st_ino == given.st_ino;
  if (there && (!S_ISREG(given.st_mode) || !same)) {
    std::free(name);
    return nullptr;
  }
  size_t end = std::strlen(name);
  if (end > 0 && name[end - 1] == '/') FailCreating(path, EISDIR);
  if (found && faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) FailCreating(path, errno);
  return name;
}

// Letters and digits from the system's random numbers (or, should it have none to
// give, from the clock and the process id): what makes a temporary name unlikely to
// be taken.
void RandomLetters(char* out, size_t count) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kRandomLetters];
  if (count > sizeof bytes) count = sizeof bytes;
  if (getrandom(bytes, count, GRND_NONBLOCK) != ssize_t(count)) {
    static uint64_t calls = 0;
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t mixed = uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 20) ^ (uint64_t(getpid()) << 40) ^ ++calls;
    for (size_t i = 0; i < count; ++i) {
      mixed = mixed * 6364136223846793005ull + 1442695040888963407ull;
      bytes[i] = static_cast<unsigned char>(mixed >> 56);
    }
  }
  for (size_t i = 0; i < count; ++i) out[i] = kLetters[bytes[i] % (sizeof kLetters - 1)];
}

// Creates the temporary file beside `target`, ".NAME.XXXXXX" (NAME cut, at a
// character's start, so that the entry stays within 255 bytes), anew and with the
// permissions a new file gets under the umask. Its descriptor, or the end of the
// program with PATH's name in the message.
int CreateTemporary(const char* path, const char* target) {
  size_t directory = DirectoryLength(target);
  const char* base = target + directory;
  size_t baseLength = std::strlen(base);
  size_t room = kLongestEntry - 2 - kRandomLetters;
  if (baseLength > room) {
    baseLength = room;
    while (baseLength > 0 && (static_cast<unsigned char>(base[baseLength]) & 0xC0) == 0x80) --baseLength;
  }
  char* name = static_cast<char*>(std::malloc(directory + kLongestEntry + 1));
  if (name == nullptr) lnx::Fail("out of memory");
  std::memcpy(name, target, directory);
  char* at = name + directory;
  *at++ = '.';
  std::memcpy(at, base, baseLength);
  at += baseLength;
  *at++ = '.';
  char* letters = at;
  letters[kRandomLetters] = '\0';
  pending.temporary = name;
  for (int tries = 0; tries < 100; ++tries) {
    RandomLetters(letters, kRandomLetters);
    int fd, error;
    {
      SignalsHeld held;
      fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      error = errno;
      if (fd >= 0) pending.exists = 1;
    }
    if (fd >= 0) return fd;
    if (error != EEXIST) FailCreating(path, error);
  }
  FailCreating(path, EEXIST);
}

// The file that is replaced gives the new one its permission bits, and its owner
// and group where the program may give them (root may; a member of the group may
// give the group). What cannot be given is left as the new file has it.
void TakeOver(int fd, const struct stat& existing) {
  struct stat made = {};
  if (fstat(fd, &made) == 0 && (made.st_uid != existing.st_uid || made.st_gid != existing.st_gid)) {
    if (fchown(fd, existing.st_uid, existing.st_gid) != 0 && fchown(fd, uid_t(-1), existing.st_gid) != 0) {
      // Neither may be given: the file stays the program's own.
    }
  }
  if (fchmod(fd, existing.st_mode & 0777) != 0) {
    // A file system without permissions (FAT) has none to give.
  }
}

// Asks for the rename into the directory of `target` to be on the disk too, where
// the file system can be asked; nothing fails if not.
void SyncDirectoryOf(const char* target) {
  size_t directory = DirectoryLength(target);
  char* in = directory == 0 ? Copy(".", 1) : Copy(target, directory);
  int fd = open(in, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
  std::free(in);
}

}  // namespace

void CreateOutputFile(OutputFile& file, const char* path) {
  file.name = path;
  file.written = 0;
  if (std::strcmp(path, "-") == 0) {
    if (lnx::WasClosed(STDOUT_FILENO)) FailWriting(file, "write", EBADF);
    file.fd = STDOUT_FILENO;
    return;
  }
  struct stat existing = {};
  bool found = false;
  char* target = FileToMake(path, existing, found);
  if (target == nullptr) {
    file.fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file.fd < 0) FailCreating(path, errno);
    return;
  }
  pending.target = target;
  // Whatever ends the program from here on takes the temporary file away: the
  // handler of the ending signals is in place before the file is there.
  if (!pending.cleanUpRegistered) {
    pending.cleanUpRegistered = true;
    OnEndingSignals(RemovePending);
    lnx::AtEnd(RemovePending);
  }
  file.fd = CreateTemporary(path, target);
  if (found) TakeOver(file.fd, existing);
}

void WriteOutputFile(OutputFile& file, const void* bytes, size_t count) {
  if (!lnx::WriteAll(file.fd, bytes, count)) FailWriting(file, "write", errno);
  file.written += count;
}

void CloseOutputFile(OutputFile& file, uint64_t expected) {
  if (file.fd < 0) return;
  int fd = file.fd;
  if (file.written != expected) {
    file.fd = -1;
    RemovePending();
    lnx::Fail("the render did not have the length counted ahead");
  }
  if (fd == STDOUT_FILENO) {
    file.fd = -1;
    return;
  }
  bool beside = pending.exists;  // not a file written in place
  if (beside && fsync(fd) != 0) FailWriting(file, "write", errno);
  file.fd = -1;
  if (close(fd) != 0) FailWriting(file, "write", errno);
  if (!beside) return;
  int moved, error;
  {
    SignalsHeld held;
    moved = std::rename(pending.temporary, pending.target);
    error = errno;
    if (moved == 0) pending.exists = 0;
  }
  if (moved != 0) FailWriting(file, "create", error);
  SyncDirectoryOf(pending.target);
}


}  // namespace audio
