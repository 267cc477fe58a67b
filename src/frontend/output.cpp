/*
 * Prints whole lines under one lock, so threads' lines never mix.
 */
#include "frontend/output.h"

#include <iostream>

namespace marvolt {

std::mutex output_lock;

void sync_println(std::string_view text) {
  std::lock_guard<std::mutex> lock(output_lock);
  std::cout << text << '\n' << std::flush;
}

}  // namespace marvolt
