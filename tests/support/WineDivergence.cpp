#include "tests/support/WineDivergence.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "kmrt/KMSystem.h"

namespace orvn::test {

bool RecordWineDivergence(const char* file, int line, const char* what) {
  if (!KMIsWine()) return false;
  const std::string where = std::string(file) + ":" + std::to_string(line);
  ::testing::Test::RecordProperty("wine_divergence", where + " " + what);
  std::printf("[ WINE DIFF] %s %s\n", where.c_str(), what);
  std::fflush(stdout);
  return true;
}

}  // namespace orvn::test
