#include <cstring>
#include <iostream>

#include "frontend/identity.h"
#include "frontend/startup.h"
#include "frontend/uci.h"

int main(int argc, char* argv[]) {
  // A person asking on the command line gets an answer without the engine's
  // start-up; anything else is a command for the loop.
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::cout << marvolt::usage_text() << std::endl;
    return 0;
  }
  if (argc == 2 && !std::strcmp(argv[1], "--version")) {
    std::cout << marvolt::version_description() << std::endl;
    return 0;
  }
  marvolt::start_up(argc > 0 ? argv[0] : nullptr);
  marvolt::command_loop(argc, argv);
  marvolt::shut_down();
  return 0;
}
