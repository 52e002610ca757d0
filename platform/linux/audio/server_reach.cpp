// SPDX-License-Identifier: MIT
// Why there is no device (device.h): the sound server that the environment names,
// tried as the libraries would reach it, so that the one line the user sees says
// that it cannot be reached, when that is why.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/linux/audio/device.h"
#include "platform/linux/process/messages.h"
#include "platform/linux/process/quote.h"

namespace audio {
namespace {

// Tries to connect to a Unix socket; 0 or the errno of the failure.
int ConnectUnix(const char* path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) return ENAMETOOLONG;
  std::strcpy(address.sun_path, path);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  int error = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
  close(fd);
  return error;
}

// Tries to connect to a TCP host and port, for at most two seconds; 0, an errno,
// or -1 for a name that does not resolve.
int ConnectTcp(const char* host, const char* port) {
  addrinfo hints = {};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, port, &hints, &found) != 0) return -1;
  int error = ECONNREFUSED;
  for (addrinfo* a = found; a && error != 0; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    error = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
      pollfd p = {fd, POLLOUT, 0};
      socklen_t size = sizeof error;
      if (poll(&p, 1, 2000) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = ETIMEDOUT;
    }
    close(fd);
  }
  freeaddrinfo(found);
  return error;
}

// Whether a PulseAudio server address ("unix:/path", "/path", "tcp:host:port",
// "host", a list of them: the first is tried) can be reached; 0, an errno, or -1.
int ReachPulseServer(const char* server) {
  char first[256];
  size_t n = std::strcspn(server, " \t");
  if (n >= sizeof first) return ENAMETOOLONG;
  std::memcpy(first, server, n);
  first[n] = '\0';
  char* address = first;
  if (*address == '{') {  // {machine id} in front of the address
    char* close = std::strchr(address, '}');
    address = close ? close + 1 : address;
  }
  if (std::strncmp(address, "unix:", 5) == 0) return ConnectUnix(address + 5);
  if (*address == '/') return ConnectUnix(address);
  for (const char* scheme : {"tcp4:", "tcp6:", "tcp:"}) {
    if (std::strncmp(address, scheme, std::strlen(scheme)) == 0) {
      address += std::strlen(scheme);
      break;
    }
  }
  const char* port = "4713";
  if (*address == '[') {  // [IPv6 address]:port
    char* close = std::strchr(address, ']');
    if (!close) return -1;
    *close = '\0';
    ++address;
    if (close[1] == ':') port = close + 2;
  } else if (char* colon = std::strrchr(address, ':')) {
    *colon = '\0';
    port = colon + 1;
  }
  return ConnectTcp(address, port);
}

// `dir`, a slash and `name`, whole at any length: the path goes into the message.
// Made once, on the way to the end of the program.
const char* JoinPath(const char* dir, const char* name) {
  size_t size = std::strlen(dir) + 1 + std::strlen(name) + 1;
  char* path = static_cast<char*>(std::malloc(size));
  if (path == nullptr) lnx::Fail("out of memory");
  std::snprintf(path, size, "%s/%s", dir, name);
  return path;
}

}  // namespace

const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// The server is PULSE_SERVER's, else the session's PulseAudio (or PipeWire's PulseAudio service)
// socket, or PipeWire's own socket when SDL_AUDIODRIVER asks for PipeWire. A
// driver named by SDL_AUDIODRIVER that needs no server is not checked.
void FailIfServerUnreachable() {
  const char* driver = Environment("SDL_AUDIODRIVER");
  bool pipewire = driver && std::strcmp(driver, "pipewire") == 0;
  if (driver && !pipewire && std::strcmp(driver, "pulseaudio") != 0 && std::strcmp(driver, "pulse") != 0) return;
  const char* named = nullptr;
  int error = 0;
  if (pipewire) {
    const char* remote = Environment("PIPEWIRE_REMOTE");
    if (!remote) remote = "pipewire-0";
    const char* dir = Environment("PIPEWIRE_RUNTIME_DIR");
    if (!dir) dir = Environment("XDG_RUNTIME_DIR");
    if (*remote == '/') {
      named = remote;
    } else if (dir) {
      named = JoinPath(dir, remote);
    } else {
      return;
    }
    error = ConnectUnix(named);
  } else if ((named = Environment("PULSE_SERVER"))) {
    error = ReachPulseServer(named);
  } else {
    if (const char* runtime = Environment("PULSE_RUNTIME_PATH")) {
      named = JoinPath(runtime, "native");
    } else if (const char* xdg = Environment("XDG_RUNTIME_DIR")) {
      named = JoinPath(xdg, "pulse/native");
    } else {
      return;
    }
    error = ConnectUnix(named);
  }
  if (error == 0) return;
  lnx::Fail({"cannot reach the sound server at ", lnx::Quoted(named, lnx::QuoteStyle::kAlways), ": ",
             error < 0 ? "the host name is not known" : std::strerror(error)});
}

}  // namespace audio
