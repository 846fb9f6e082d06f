// String items of a store with a text cipher: stored encrypted, read back plain.
#include <gtest/gtest.h>

#include "tests/settings_store/support/ItemTestSupport.h"
#include "kmrt/KMString.h"
#include "kmrt/KMTextCipher.h"

namespace {

using namespace orvn::test;

TEST(StringCipher, StoredEncryptedReadBackPlain) {
  StoreRoot store;
  auto* cipher = new TextCipher();
  cipher->SetKey("0123456789abcdef", 16);
  store.SetCipher(cipher);
  ItemHolder text(&store, nullptr, ItemTypeString);
  KMString secret(L"top secret");
  ASSERT_TRUE(text->SetTextFrom(&secret));
  const KMString* stored = text->AsString(0);
  ASSERT_GT(stored->Length(), 0u);
  EXPECT_EQ(stored->Text()[0], 0);  // the text form of a blob starts with a NUL
  EXPECT_NE(stored->Length(), secret.Length());
  EXPECT_EQ(store.ChangeCount(), 1);
  EXPECT_EQ(text->GetFlags(), ItemFlagsChanged);
  KMString back;
  ASSERT_TRUE(text->GetText(back));
  EXPECT_STREQ(back.Text(), L"top secret");

  // Another key cannot read it.
  auto* other = new TextCipher();
  other->SetKey("fedcba9876543210", 16);
  store.SetCipher(other);
  EXPECT_FALSE(text->GetText(back));
  EXPECT_EQ(back.Length(), 0u);
}

TEST(StringCipher, WithoutStoreOrCipherTheTextIsCopied) {
  KMString secret(L"plain");
  KMString back;
  ItemHolder loose(nullptr, nullptr, ItemTypeString);
  ASSERT_TRUE(loose->SetTextFrom(&secret));
  EXPECT_STREQ(loose->AsString(0)->Text(), L"plain");
  ASSERT_TRUE(loose->GetText(back));
  EXPECT_STREQ(back.Text(), L"plain");
  StoreRoot store;
  ItemHolder inStore(&store, nullptr, ItemTypeString);
  ASSERT_TRUE(inStore->SetTextFrom(&secret));
  EXPECT_STREQ(inStore->AsString(0)->Text(), L"plain");
  EXPECT_FALSE(inStore->SetTextFrom(nullptr));
  // Other kinds read their text through AsString: a number has none.
  ItemHolder number(&store, nullptr, ItemTypeInt);
  EXPECT_FALSE(number->GetText(back));
  EXPECT_FALSE(number->SetTextFrom(&secret));
}

}  // namespace
