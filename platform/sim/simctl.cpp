// torvane-simctl: sends one command to a running simulation and prints its
// answer. The words of the command line form the command:
//   torvane-simctl pull-disk mxe0 0:1:0
// With -e first, the command goes to the engine program instead:
//   torvane-simctl -e bump-stamp
#include <cstdio>
#include <string>

#include "control_client.h"
#include "system_paths.h"

int main(int argc, char** argv) {
  bool engine = argc > 1 && std::string(argv[1]) == "-e";
  int first = engine ? 2 : 1;
  if (argc <= first) {
    std::fprintf(stderr, "usage: torvane-simctl [-e] COMMAND [ARGUMENT...]   (try: torvane-simctl help)\n");
    return 2;
  }
  std::string command;
  for (int i = first; i < argc; ++i) {
    if (i > first) command += ' ';
    command += argv[i];
  }
  std::string answer;
  std::string path = syspath::resolve(engine ? sim::kEngineControlPath : sim::kControlPath);
  bool ok = sim::sendControlCommand(path, command, answer);
  if (answer.empty()) {
    std::fprintf(stderr, "torvane-simctl: no simulation answers at %s\n", path.c_str());
    return 1;
  }
  std::fputs(answer.c_str(), stdout);
  return ok ? 0 : 1;
}
