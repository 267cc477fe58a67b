/*
 * Writes and flushes the standard streams under one mutex, which is not recursive: a thread
 * already holding output_lock must not call in.
 */
#include "platform/output.h"

#include <iostream>

namespace marvolt {

std::mutex output_lock;

bool output_intact() {
  std::lock_guard<std::mutex> lock(output_lock);
  std::cout.flush();
  std::cerr.flush();
  return !std::cout.bad() && !std::cerr.bad();
}

void sync_println(std::string_view text) {
  std::lock_guard<std::mutex> lock(output_lock);
  std::cout << text << '\n' << std::flush;
}

}  // namespace marvolt
