#include "frontend/startup.h"
#include "frontend/uci.h"

int main(int argc, char* argv[]) {
  marvolt::start_up(argc > 0 ? argv[0] : nullptr);
  marvolt::command_loop(argc, argv);
  marvolt::shut_down();
  return 0;
}
