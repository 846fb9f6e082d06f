#pragma once
// The launcher tests' probe program (the rest of their helpers: tests/support/).
#include <string>

#include "tests/support/TestSupport.h"

namespace orvn::test {

std::wstring ProbePath();

}  // namespace orvn::test
