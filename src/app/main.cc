// The ravlen program: keeps a FidoNet node's point segment from the point
// requests in its netmail directory. RunRavlen turns an exception, which
// nothing should throw, into a fatal stop (one line, exit code 255).
#include <string>
#include <vector>

#include "app/run_control.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  ravlen::platform::PrepareProcess();
  std::vector<std::string> params;
  for (int i = 1; i < argc; ++i) params.emplace_back(argv[i]);
  return ravlen::RunRavlen(params, ravlen::platform::ScreenConsole(), ravlen::platform::SystemClock());
}
