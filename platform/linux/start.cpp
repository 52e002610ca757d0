// Linux start-up: keeps the command line for CommandTail and hands over to the
// program's logic. Also the end of the program, which runs the registered end steps.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos_services.h"
#include "platform/linux/process.h"
#include "platform/program.h"

namespace lnx {
namespace {

int argumentCount = 0;
char** arguments = nullptr;
void (*startSteps[8])() = {};
int startStepCount = 0;
void (*endSteps[8])() = {};
int endStepCount = 0;
bool endStepsRun = false;

}  // namespace

int ArgumentCount() { return argumentCount; }
char** Arguments() { return arguments; }

void AtStart(void (*step)()) {
  if (startStepCount < 8) startSteps[startStepCount++] = step;
}

void AtEnd(void (*step)()) {
  if (endStepCount < 8) endSteps[endStepCount++] = step;
}

void RunEndSteps() {
  if (endStepsRun) return;
  endStepsRun = true;
  for (int i = endStepCount - 1; i >= 0; --i) endSteps[i]();
}

void Fail(const char* message) {
  RunEndSteps();
  const char* name = argumentCount > 0 ? std::strrchr(arguments[0], '/') : nullptr;
  name = name ? name + 1 : (argumentCount > 0 ? arguments[0] : "program");
  std::fprintf(stderr, "%s: %s\n", name, message);
  std::fflush(nullptr);
  _exit(1);
}

}  // namespace lnx

void EndProgram(u8 code) {
  lnx::RunEndSteps();
  std::fflush(nullptr);
  _exit(code);
}

// Standard input, output and error are always open when the program starts: a
// descriptor the caller closed gets /dev/null, so that no file the program opens
// later (the terminal, the text) takes its number and receives its messages.
// A reader of standard output that has gone away makes the write fail, not the
// program die of SIGPIPE: the exit code stays the documented one.
int main(int argc, char** argv) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      int null = open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) close(null);  // only a free lower number is filled
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  lnx::argumentCount = argc;
  lnx::arguments = argv;
  for (int i = 0; i < lnx::startStepCount; ++i) lnx::startSteps[i]();
  ProgramMain();
}
