// Session cookies: what the client sees in place of the mail library's session handles.
#include <gtest/gtest.h>

#include "broker_host/mail/MapiSessionTable.h"

namespace {

TEST(MapiSessionTable, HandsOutSmallDistinctCookiesForFullWidthHandles) {
  MapiSessionTable table;
  const ULONG_PTR handles[] = {0x123456789ABCDEF0ull, 0xFFFFFFFF00000001ull, 0x10};
  ULONG_PTR cookies[3] = {};
  for (int i = 0; i < 3; ++i) {
    cookies[i] = table.Add(handles[i]);
    EXPECT_NE(0u, cookies[i]);
    EXPECT_LE(cookies[i], 0x7FFFFFFFu) << "a cookie must survive the 32-bit wire whichever way it is extended";
  }
  EXPECT_NE(cookies[0], cookies[1]);
  EXPECT_NE(cookies[1], cookies[2]);
  EXPECT_NE(cookies[0], cookies[2]);
  for (int i = 0; i < 3; ++i) {
    ULONG_PTR handle = 0;
    ASSERT_TRUE(table.Find(cookies[i], handle));
    EXPECT_EQ(handles[i], handle);
  }
}

TEST(MapiSessionTable, CookieZeroIsNoSessionAndUnknownCookiesAreRefused) {
  MapiSessionTable table;
  ULONG_PTR handle = 99;
  EXPECT_TRUE(table.Find(0, handle));
  EXPECT_EQ(0u, handle);
  EXPECT_FALSE(table.Find(1, handle));
  EXPECT_FALSE(table.Find(0x123456789ull, handle));
}

TEST(MapiSessionTable, RemovedAndClearedCookiesAreGone) {
  MapiSessionTable table;
  ULONG_PTR a = table.Add(0xA0000000000ull), b = table.Add(0xB0000000000ull);
  table.Remove(a);
  ULONG_PTR handle = 0;
  EXPECT_FALSE(table.Find(a, handle));
  EXPECT_TRUE(table.Find(b, handle));
  ULONG_PTR c = table.Add(0xC0000000000ull);
  EXPECT_NE(b, c);
  table.Clear();
  EXPECT_EQ(0u, table.Count());
  EXPECT_FALSE(table.Find(b, handle));
  EXPECT_FALSE(table.Find(c, handle));
}

// The calls of the library that use a session right now: a logoff waits for none of them.
TEST(MapiSessionTable, CountsTheUsesOfEachSession) {
  MapiSessionTable table;
  const ULONG_PTR a = table.Add(0xA), b = table.Add(0xB);
  table.BeginUse(a);
  table.BeginUse(a);  // a nested call on the same session
  table.BeginUse(0);  // no session: nothing to count
  table.BeginUse(0x7777);
  EXPECT_EQ(2u, table.Uses(a));
  EXPECT_EQ(0u, table.Uses(b));
  EXPECT_EQ(0u, table.Uses(0));
  EXPECT_EQ(0u, table.Uses(0x7777));
  table.EndUse(a);
  EXPECT_EQ(1u, table.Uses(a));
  table.EndUse(a);
  table.EndUse(a);  // more ends than uses change nothing
  EXPECT_EQ(0u, table.Uses(a));
  table.BeginUse(b);
  table.Remove(b);
  table.EndUse(b);  // the end of a call whose session went meanwhile
  EXPECT_EQ(0u, table.Uses(b));
  ULONG_PTR handle = 0;
  EXPECT_TRUE(table.Find(a, handle));
  EXPECT_EQ(0xAu, handle);
}

}  // namespace
