/*
 * Sets up the engine tables once, before any test runs.
 */
#include <gtest/gtest.h>

#include "support.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  marvolt::test::init_engine_tables();
  return RUN_ALL_TESTS();
}
