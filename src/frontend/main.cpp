#include <cstring>
#include <iostream>

#include "frontend/identity.h"
#include "frontend/output.h"
#include "frontend/platform.h"
#include "frontend/startup.h"
#include "frontend/uci.h"

int main(int argc, char* argv[]) {
  marvolt::reserve_standard_streams();
  // Answers that could not be written make a failure, whatever the command.
  auto exit_status = [] { return marvolt::output_intact() ? 0 : 1; };
  // A person asking on the command line gets an answer without the engine's
  // start-up; anything else is a command for the loop.
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::cout << marvolt::usage_text() << std::endl;
    return exit_status();
  }
  if (argc == 2 && !std::strcmp(argv[1], "--version")) {
    std::cout << marvolt::version_description() << std::endl;
    return exit_status();
  }
  marvolt::start_up(argc > 0 ? argv[0] : nullptr);
  marvolt::command_loop(argc, argv);
  marvolt::shut_down();
  return exit_status();
}
