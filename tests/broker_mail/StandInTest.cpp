// The stand-in mail client notices frees of buffers it did not hand out, or handed out and got
// back already: the broker's tests rely on that.
#include <gtest/gtest.h>

#include "broker_host/mail/MapiFunctions.h"
#include "kmrt/KMSystem.h"
#include "kmrt/KMUnique.h"
#include "tests/broker_mail/MailTestSupport.h"

namespace {

using namespace orvn::mailtest;

TEST(StandInMailClient, LogsEveryFreeByTheBufferItHandedOut) {
  StandInSession standIn;
  KMUniqueModule client(LoadLibraryW(StandInPath(kFullClient).c_str()));
  ASSERT_TRUE(client);
  auto resolve = KMGetProcAs<MapiResolveNameFn>(client.Get(), "MAPIResolveName");
  auto freeBuffer = KMGetProcAs<MapiFreeBufferFn>(client.Get(), "MAPIFreeBuffer");
  ASSERT_TRUE(resolve && freeBuffer);
  standIn.SetControl({"MAPIResolveName.recip=1|Ann|SMTP:ann@example.org|01"});
  standIn.ClearLog();

  MapiRecipDesc* recip = nullptr;
  char name[] = "ann";
  ASSERT_EQ(0u, resolve(0, 0, name, 0, 0, &recip));
  ASSERT_NE(nullptr, recip);
  EXPECT_STREQ("Ann", recip->lpszName);
  int notHandedOut = 0;
  freeBuffer(recip);
  freeBuffer(recip);
  freeBuffer(&notHandedOut);
  freeBuffer(nullptr);
  auto texts = standIn.CallTexts();
  ASSERT_EQ(5u, texts.size());
  EXPECT_EQ("MAPIFreeBuffer(buffer#1) -> rc=0", texts[1]);
  EXPECT_EQ("MAPIFreeBuffer(freed buffer#1) -> rc=0", texts[2]);
  EXPECT_EQ(0u, texts[3].find("MAPIFreeBuffer(unknown 0x"));
  EXPECT_EQ("MAPIFreeBuffer(null) -> rc=0", texts[4]);
}

}  // namespace
