// Stream items in the registry form: one REG_BINARY value "s.<name>" with the whole content, in
// full and incremental saves; loads that replace a stream's content; and which values load into
// a Stream item.
#include <gtest/gtest.h>

#include <string>

#include "kmrt/KMMemoryStreams.h"
#include "kmrt/KMStream.h"
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/registry/RegistryForm.h"
#include "tests/settings_store/support/ItemTestSupport.h"
#include "tests/settings_store/support/RegistrySaveFixture.h"
#include "tests/settings_store/support/RegistryTestSupport.h"
#include "tests/support/RegistryFixtures.h"

namespace {

using namespace orvn::test;

using RegistryStreams = RegistrySaveFixture;

TEST_F(RegistryStreams, WholeContentIsOneBinaryValueAtEverySize) {
  for (size_t size : {0u, 3u, 4096u, 4097u, 200000u}) {
    SCOPED_TRACE(size);
    const std::string data = Pattern(size, (unsigned)size);
    OwnedItem store(ItemTypeDictionary);
    SetBytes(Member(store.Get(), L"blob", ItemTypeStream), data);
    SetBytes(Element(Member(store.Get(), L"list", ItemTypeArray), 0, ItemTypeStream), "ab");
    ASSERT_EQ(Save(store.Get(), false), S_OK);
    const RegSnapshot expected = {{L"|s.blob", Binary(data)},
                                  {L"list\\", kKey},
                                  {L"list\\|", Text(L"A")},
                                  {L"list\\|s.000000", Binary("ab")}};
    EXPECT_EQ(Target(), expected) << Describe(Target());

    OwnedItem loaded(ItemTypeDictionary);
    ASSERT_EQ(LoadFromRegistryPath(loaded.Get(), L"target", Root()), S_OK);
    DataItemT* blob = Member(loaded.Get(), L"blob", 0);
    ASSERT_EQ(blob->GetType(), ItemTypeStream);
    EXPECT_EQ(BytesOf(blob), data);
    EXPECT_EQ(blob->AsStream(0)->GetType(), size > 4096 ? KMStreamTypeFile : KMStreamTypeMemory);
    EXPECT_EQ(blob->GetFlags(), ItemFlagOwnValue);  // loaded, not changed since
    EXPECT_TRUE(loaded->Compare(store.Get(), 0));
  }
}

TEST_F(RegistryStreams, IncrementalSaveWritesAStreamOnlyWhenItChanged) {
  OwnedItem store(ItemTypeDictionary);
  DataItemT* blob = Member(store.Get(), L"blob", ItemTypeStream);
  SetBytes(blob, Pattern(6000, 1));
  SetInt(Member(store.Get(), L"n", ItemTypeInt), 1);
  ASSERT_EQ(Save(store.Get(), false), S_OK);
  for (bool trust : {true, false}) {
    RecordingRegistry recorder;
    EXPECT_EQ(Save(store.Get(), true, trust), S_FALSE) << trust;
    EXPECT_EQ(recorder.Count(kSetValue) + recorder.Count(kDeleteValue) + recorder.Count(kDeleteTree), 0) << trust;
  }

  // A shorter value replaces the longer one: exactly one value is written, with nothing of the
  // old one left in it.
  SetBytes(blob, "short");
  {
    RecordingRegistry recorder;
    EXPECT_EQ(Save(store.Get(), true, true), S_OK);
    EXPECT_EQ(recorder.Count(kSetValue), 1);
  }
  EXPECT_EQ(Target(), (RegSnapshot{{L"|s.blob", Binary("short")}, {L"|i.n", Dword(1)}})) << Describe(Target());

  // Reset empties the stream; a stream has no default, so the empty value is written.
  ASSERT_TRUE(blob->Reset());
  EXPECT_EQ(Save(store.Get(), true, true), S_OK);
  EXPECT_EQ(Target(), (RegSnapshot{{L"|s.blob", Binary("")}, {L"|i.n", Dword(1)}})) << Describe(Target());
}

TEST_F(RegistryStreams, LoadingReplacesTheWholeContent) {
  OwnedItem store(ItemTypeDictionary);
  DataItemT* blob = Member(store.Get(), L"blob", ItemTypeStream);
  SetBytes(blob, Pattern(9000, 2));
  PutRaw(Root(), L"source", L"s.blob", REG_BINARY, "xyz", 3);
  ASSERT_EQ(LoadFromRegistryPath(store.Get(), L"source", Root()), S_OK);
  EXPECT_EQ(Member(store.Get(), L"blob", 0), blob);
  EXPECT_EQ(BytesOf(blob), "xyz");
  EXPECT_EQ(blob->GetFlags(), ItemFlagOwnValue);
  EXPECT_EQ(blob->AsStream(0)->GetPosition(), 0);
}

TEST_F(RegistryStreams, WhatLoadsIntoAStreamItem) {
  const DWORD four = 4;
  const struct {
    const wchar_t* name;
    DWORD regType;
    std::string data;
    int32_t existing;  // the type of a member "a" the store holds before the load (0: none)
    int32_t type;      // the type of member "a" after it (0: none)
    std::string bytes; // its content when a Stream
  } cases[] = {
      {L"s.a", REG_BINARY, "abc", 0, ItemTypeStream, "abc"},
      {L"a", REG_BINARY, "abc", 0, ItemTypeStream, "abc"},  // no letter: the registry type decides
      {L"s.a", REG_BINARY, "", 0, ItemTypeStream, ""},
      {L"s.a", REG_BINARY, "abc", ItemTypeStream, ItemTypeStream, "abc"},
      {L"i.a", REG_BINARY, "abcd", 0, 0, ""},
      {L"s.a", REG_DWORD, std::string((const char*)&four, 4), 0, 0, ""},
      {L"s.a", REG_SZ, std::string("a\0\0\0", 4), 0, 0, ""},
      {L"a", REG_BINARY, "abc", ItemTypeInt, ItemTypeInt, ""},  // the member's type decides
      {L"s.a", REG_BINARY, "abc", ItemTypeInt, ItemTypeInt, ""},
  };
  int row = 0;
  for (const auto& c : cases) {
    const std::wstring sub = L"row" + std::to_wstring(row++);
    SCOPED_TRACE(row);
    PutRaw(Root(), sub.c_str(), c.name, c.regType, c.data.data(), (DWORD)c.data.size());
    OwnedItem store(ItemTypeDictionary);
    if (c.existing == ItemTypeStream) SetBytes(Member(store.Get(), L"a", c.existing), Pattern(100, 5));
    if (c.existing == ItemTypeInt) SetInt(Member(store.Get(), L"a", c.existing), 7);
    store->SetFlags(0, ItemFlagStructure);
    ASSERT_EQ(LoadFromRegistryPath(store.Get(), sub.c_str(), Root()), S_OK);
    DataItemT* a = store->AsDictionary(0)->Find(L"a", 1);
    EXPECT_EQ(a ? a->GetType() : 0, c.type);
    const bool loaded = c.type == ItemTypeStream;
    if (loaded) {
      EXPECT_EQ(BytesOf(a), c.bytes);
    }
    if (c.existing == ItemTypeInt) {
      EXPECT_EQ(IntOf(a), 7);
    }
    EXPECT_EQ((store->GetFlags() & ItemFlagStructure) != 0, !loaded);  // a failed value: incomplete
  }
}

// A file stream of ten bytes that cannot be read (its disk went away, say).
class UnreadableStream final : public KMStream {
 public:
  void Destroy() noexcept override { KMDeleteObject(this); }
  int64_t GetPosition() noexcept override { return 0; }
  int64_t GetSize() noexcept override { return 10; }
  uint32_t GetMode() noexcept override { return KMStreamRead; }
  KMResult Seek(int, int64_t) noexcept override { return 0; }
  KMResult Rewind() noexcept override { return 0; }
  KMResult Read(void*, uint32_t, uint32_t* done) noexcept override { return Fail(done); }
  KMResult ReadAt(void*, uint32_t, int, int64_t, uint32_t* done) noexcept override { return Fail(done); }
  KMResult Write(const void*, uint32_t, uint32_t* done) noexcept override { return Fail(done); }
  KMResult WriteFrom(KMStream*, int, int64_t, int64_t, uint64_t* done) noexcept override {
    if (done) *done = 0;
    return KMR_E_UNSUPPORTED;
  }
  KMResult SetSize(int64_t) noexcept override { return KMR_E_UNSUPPORTED; }
  KMResult Trim() noexcept override { return 0; }
  KMResult Flush() noexcept override { return 0; }
  int GetType() noexcept override { return KMStreamTypeFile; }
  KMStream* Clone(KMResult*) noexcept override { return KMNewObject<UnreadableStream>(); }

 private:
  static KMResult Fail(uint32_t* done) noexcept {
    if (done) *done = 0;
    return KMR_E_UNSUPPORTED;
  }
};

// A value whose data cannot be had fails the save: after a full save's clear the value would be
// gone under a success, and an incremental save would leave the old value as if it were current.
TEST_F(RegistryStreams, AStreamThatCannotBeReadFailsTheSave) {
  OwnedItem store(ItemTypeDictionary);
  SetInt(Member(store.Get(), L"n", ItemTypeInt), 1);
  DataItemT* blob = Member(store.Get(), L"blob", ItemTypeStream);
  SetBytes(blob, "old");
  ASSERT_EQ(Save(store.Get(), false), S_OK);
  UnreadableStream unreadable;
  ASSERT_NE(blob->SetStream(&unreadable, true), nullptr);
  for (bool incremental : {false, true}) {
    RecordingRegistry recorder;
    EXPECT_TRUE(FAILED(Save(store.Get(), incremental, incremental))) << incremental;
    EXPECT_EQ(recorder.OpenKeys(), 0u);
  }
  // Readable again: the next incremental save, stamps trusted, writes what the failed ones could
  // not (the failed full save left the key empty and no stamp behind).
  KMMemoryStream readable;
  ASSERT_EQ(0, readable.Create(0, -2));
  uint32_t done = 0;
  ASSERT_EQ(0, readable.Write("new", 3, &done));
  ASSERT_NE(blob->SetStream(&readable, true), nullptr);
  EXPECT_EQ(Save(store.Get(), true, true), S_OK);
  EXPECT_EQ(Target(), (RegSnapshot{{L"|s.blob", Binary("new")}, {L"|i.n", Dword(1)}})) << Describe(Target());
}

}  // namespace
