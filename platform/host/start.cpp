// Linux start-up: keeps the command line for CommandTail and hands over to the
// program's logic. Also the end of the program, which runs the registered end steps.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos_services.h"
#include "platform/host/host.h"
#include "platform/program.h"

namespace host {
namespace {

int argumentCount = 0;
char** arguments = nullptr;
void (*endSteps[8])() = {};
int endStepCount = 0;
bool endStepsRun = false;

}  // namespace

int ArgumentCount() { return argumentCount; }
char** Arguments() { return arguments; }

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

}  // namespace host

void EndProgram(u8 code) {
  host::RunEndSteps();
  std::fflush(nullptr);
  _exit(code);
}

int main(int argc, char** argv) {
  host::argumentCount = argc;
  host::arguments = argv;
  ProgramMain();
}
