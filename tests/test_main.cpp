/*
 * Fills the board tables once, before the first test runs.
 */
#include <gtest/gtest.h>

#include "support.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  marvolt::init_board_tables();
  return RUN_ALL_TESTS();
}
