#pragma once
// The one marker of a test that expects Wine to behave unlike Windows (in the spirit of Wine's
// own todo_wine). It answers whether the test runs under Wine and, when it does, records what
// differs as a test property ("wine_divergence") and prints it, so the marks found in the
// sources (and in a run's output) are the list of what Wine cannot show:
//
//   if (ORVN_WINE_DIVERGES("RegCreateKeyTransactedW is a stub that fails with 120")) {
//     EXPECT_EQ(error, 120);           // what Wine does
//   } else {
//     EXPECT_EQ(error, ERROR_SUCCESS); // what Windows does
//   }
//
// A test never skips silently because it runs under Wine: it asserts Wine's behaviour under the
// mark, and Windows' behaviour otherwise.
#define ORVN_WINE_DIVERGES(what) (::orvn::test::RecordWineDivergence(__FILE__, __LINE__, (what)))

namespace orvn::test {

// True under Wine (ntdll exports wine_get_version); then records the mark of file:line.
bool RecordWineDivergence(const char* file, int line, const char* what);

}  // namespace orvn::test
