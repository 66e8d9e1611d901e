// The concurrency tests' program, which also serves as its own child
// processes where there is no fork.
#include <gtest/gtest.h>

#include "child_process.h"

int main(int argc, char** argv) {
  const int roleResult = tavrelo::testing::RunChildRole(argc, argv);
  if (roleResult >= 0) return roleResult;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
