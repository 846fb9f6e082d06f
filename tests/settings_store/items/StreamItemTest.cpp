// Stream items: the stream made on first use (memory or temporary file), the value taken from
// and handed out as COM streams, SetStream, comparison, Reset and Save, and racing threads.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "tests/settings_store/support/ItemTestSupport.h"
#include "tests/settings_store/support/SpecBuilder.h"
#include "tests/settings_store/support/StoreIoFakes.h"
#include "kmrt/KMMemoryStreams.h"
#include "kmrt/KMUnique.h"
#include "settings_store/objects/ItemComStream.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace orvn::test;

// An HGLOBAL stream holding the bytes, left at its end (the readers must start at the start).
KMComRef<IStream> HGlobalStream(const std::string& bytes) {
  KMComRef<IStream> stream;
  EXPECT_EQ(S_OK, CreateStreamOnHGlobal(nullptr, TRUE, stream.Receive()));
  ULONG written = 0;
  if (!bytes.empty()) {
    EXPECT_EQ(S_OK, stream->Write(bytes.data(), (ULONG)bytes.size(), &written));
  }
  return stream;
}

// What an IStream reads from its position to its end.
std::string ReadAll(IStream* stream) {
  std::string bytes;
  char piece[65536];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(piece, sizeof piece, &got)) && got > 0) bytes.append(piece, got);
  return bytes;
}

// A runtime stream's whole content; its position is left alone.
std::string Content(KMStream* stream) {
  std::string bytes((size_t)stream->GetSize(), '\0');
  uint32_t done = 0;
  if (!bytes.empty()) {
    EXPECT_EQ(0, stream->ReadAt(bytes.data(), (uint32_t)bytes.size(), KMSeekBegin, 0, &done));
  }
  bytes.resize(done);
  return bytes;
}

// Gives an item its content through a COM stream.
void Fill(DataItemT* item, const std::string& bytes) {
  ASSERT_TRUE(LoadItemStreamFromIStream(item, HGlobalStream(bytes).Get()));
}

TEST(StreamItem, TakesAndGivesTheWholeContentOfComStreams) {
  const struct {
    size_t size;
    int freshKind;  // the stream a new item makes for that size
  } cases[] = {{0, KMStreamTypeMemory}, {4096, KMStreamTypeMemory}, {4097, KMStreamTypeFile},
               {1 << 20, KMStreamTypeFile}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string data = Pattern(c.size, 7);
    KMComRef<IStream> source = HGlobalStream(data);
    StoreRoot store;

    ItemHolder fresh(&store, nullptr, ItemTypeStream);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->GetFlags(), 0u);
    ASSERT_TRUE(LoadItemStreamFromIStream(fresh.Get(), source.Get()));
    KMStream* stream = fresh->AsStream(0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetType(), c.freshKind);
    EXPECT_EQ(stream->GetPosition(), 0);
    EXPECT_EQ(Content(stream), data);
    EXPECT_EQ(store.ChangeCount(), 1);
    EXPECT_EQ(fresh->GetFlags(), ItemFlagsChanged);

    // An item that held more: the new content replaces it from the start, with no old tail.
    ItemHolder older(&store, nullptr, ItemTypeStream);
    Fill(older.Get(), Pattern(c.size + 5000, 3));
    older->SetFlags(0, ItemFlagsChanged);
    const int32_t before = store.ChangeCount();
    ASSERT_TRUE(LoadItemStreamFromIStream(older.Get(), source.Get()));
    EXPECT_EQ(older->AsStream(0)->GetSize(), (int64_t)c.size);
    EXPECT_EQ(Content(older->AsStream(0)), data);
    EXPECT_EQ(store.ChangeCount(), before + 1);
    EXPECT_EQ(older->GetFlags(), ItemFlagsChanged);

    // Handed out: a COM stream of its own at position 0; reading it moves nothing of the item.
    IStream* out = nullptr;
    ASSERT_TRUE(GetItemStreamAsIStream(&out, fresh.Get()));
    STATSTG stat{};
    EXPECT_EQ(S_OK, out->Stat(&stat, STATFLAG_NONAME));
    EXPECT_EQ(stat.cbSize.QuadPart, c.size);
    EXPECT_EQ(ReadAll(out), data);
    EXPECT_EQ(out->Release(), 0u);
    EXPECT_EQ(stream->GetPosition(), 0);
    EXPECT_EQ(store.ChangeCount(), before + 1);
  }
}

TEST(StreamItem, OtherItemsAndMissingStreamsAreRefused) {
  StoreRoot store;
  ItemHolder number(&store, nullptr, ItemTypeInt);
  ItemHolder stream(&store, nullptr, ItemTypeStream);
  KMComRef<IStream> source = HGlobalStream("abc");
  const uint32_t flags = number->GetFlags();
  EXPECT_FALSE(LoadItemStreamFromIStream(number.Get(), source.Get()));
  EXPECT_FALSE(LoadItemStreamFromIStream(nullptr, source.Get()));
  EXPECT_FALSE(LoadItemStreamFromIStream(stream.Get(), nullptr));
  EXPECT_FALSE(LoadItemStreamFromIStream(GetNullItem(), source.Get()));
  IStream* out = reinterpret_cast<IStream*>(1);
  EXPECT_FALSE(GetItemStreamAsIStream(&out, number.Get()));
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(GetItemStreamAsIStream(&out, GetNullItem()));
  EXPECT_FALSE(GetItemStreamAsIStream(nullptr, stream.Get()));
  EXPECT_EQ(store.ChangeCount(), 0);
  EXPECT_EQ(number->GetFlags(), flags);
  EXPECT_EQ(stream->GetFlags(), 0u);
  VARIANT v;
  EXPECT_FALSE(ItemToVariant(&v, stream.Get()));  // a stream has no VARIANT form
}

TEST(StreamItem, SetStreamSharesOrCopies) {
  KMMemoryStream source;
  ASSERT_EQ(0, source.Create(0, -2));
  uint32_t done = 0;
  ASSERT_EQ(0, source.Write("hello", 5, &done));
  StoreRoot store;

  ItemHolder shared(&store, nullptr, ItemTypeStream);
  KMStream* own = shared->SetStream(&source, true);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own, shared->AsStream(0));
  EXPECT_TRUE(own->IsSameBody(&source));
  EXPECT_EQ(own->GetPosition(), 0);
  EXPECT_EQ(store.ChangeCount(), 1);
  EXPECT_EQ(shared->GetFlags(), ItemFlagsChanged);

  ItemHolder copied(&store, nullptr, ItemTypeStream);
  Fill(copied.Get(), "0123456789");
  KMStream* copy = copied->SetStream(&source, false);
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(copy->IsSameBody(&source));
  EXPECT_EQ(Content(copy), "hello");  // cut to the source's size
  EXPECT_EQ(copy->GetPosition(), 0);
  EXPECT_EQ(store.ChangeCount(), 3);

  // The shared item sees later writes to the source's data; the copy does not.
  ASSERT_EQ(0, source.Write("!", 1, &done));
  EXPECT_EQ(Content(shared->AsStream(0)), "hello!");
  EXPECT_EQ(Content(copied->AsStream(0)), "hello");

  // No source: nothing changes and the current stream comes back.
  EXPECT_EQ(copied->SetStream(nullptr, false), copy);
  EXPECT_EQ(store.ChangeCount(), 3);
  // Assign copies another Stream item's data (take shares it) and refuses other types.
  ItemHolder target(&store, nullptr, ItemTypeStream);
  ItemHolder number(&store, nullptr, ItemTypeInt);
  EXPECT_TRUE(target->Assign(copied.Get(), false, false));
  EXPECT_FALSE(target->AsStream(0)->IsSameBody(copy));
  EXPECT_EQ(Content(target->AsStream(0)), "hello");
  EXPECT_TRUE(target->Assign(shared.Get(), true, false));
  EXPECT_TRUE(target->AsStream(0)->IsSameBody(&source));
  EXPECT_FALSE(target->Assign(number.Get(), false, false));
}

TEST(StreamItem, MadeOnFirstUseFromItsSource) {
  const std::string large = Pattern(5000, 1);
  const struct {
    const char* name;
    std::string data;
    int64_t hint;
    int kind;
  } cases[] = {
      {"hint of the data", "abc", 3, KMStreamTypeMemory},
      {"no hint", "abc", 0, KMStreamTypeMemory},
      {"unknown size", "abc", -1, KMStreamTypeMemory},
      {"at the memory limit", Pattern(4096, 2), 4096, KMStreamTypeMemory},
      {"above it", large, 5000, KMStreamTypeFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = FakeSource::Bytes(c.data, c.hint);
    ItemHolder item(CreateDataItem(nullptr, nullptr, nullptr, source.get(), 0));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->GetType(), ItemTypeStream);
    EXPECT_EQ(source->streamReads, 0);  // nothing read before first use
    EXPECT_TRUE(item->EnsureLoaded());
    KMStream* stream = item->AsStream(0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetType(), c.kind);
    EXPECT_EQ(stream->GetPosition(), 0);
    EXPECT_EQ(Content(stream), c.data);
    EXPECT_EQ(item->AsStream(0), stream);
    EXPECT_EQ(source->streamReads, 1);  // read once
    EXPECT_EQ(item->GetFlags(), 0u);
  }

  // A failed read is reported once; the item keeps the stream it made.
  auto failing = FakeSource::Bytes("abc", 3);
  failing->failReads = true;
  ItemHolder item(CreateDataItem(nullptr, nullptr, nullptr, failing.get(), 0));
  EXPECT_FALSE(item->EnsureLoaded());
  EXPECT_TRUE(item->EnsureLoaded());
  EXPECT_NE(item->AsStream(0), nullptr);
  EXPECT_EQ(failing->streamReads, 1);

  // A temporary item never reads its source.
  SpecBuilder b;
  auto unused = FakeSource::Bytes("abc", 3);
  ItemHolder temp(CreateDataItem(nullptr, nullptr, b.Keep(b.Plain(L"s", ItemTypeStream, SpecFlagTemp)), unused.get(), 0));
  ASSERT_TRUE(temp);
  EXPECT_EQ(temp->GetFlags(), ItemFlagTemp);
  EXPECT_EQ(temp->AsStream(0)->GetSize(), 0);
  EXPECT_EQ(unused->streamReads, 0);
}

TEST(StreamItem, CompareResetAndSave) {
  SpecBuilder b;
  const ItemSpec* tempSpec = b.Keep(b.Plain(L"t", ItemTypeStream, SpecFlagTemp));
  auto item = [](const char* bytes) {
    DataItemT* made = CreateDataItem(nullptr, nullptr, nullptr, nullptr, ItemTypeStream);
    if (bytes) Fill(made, bytes);
    return made;
  };
  const struct {
    const char* a;  // null: no stream made yet
    const char* b;
    uint32_t flags;
    bool equal;
  } cases[] = {
      {"abc", "abc", 0, true}, {"abc", "abd", 0, false}, {"abc", "ab", 0, false},
      {"abc", "xyz", CompareStreamsBlind, true}, {nullptr, nullptr, 0, true},
      {"", nullptr, 0, true}, {"abc", nullptr, 0, false}, {nullptr, "abc", 0, false},
  };
  for (const auto& c : cases) {
    ItemHolder a(item(c.a)), other(item(c.b));
    EXPECT_EQ(a->Compare(other.Get(), c.flags), c.equal) << (c.a ? c.a : "none") << " " << (c.b ? c.b : "none");
  }
  ItemHolder plain(item("abc")), number(nullptr, nullptr, ItemTypeInt);
  ItemHolder temp(nullptr, tempSpec, 0);
  EXPECT_FALSE(plain->Compare(number.Get(), 0));
  EXPECT_FALSE(plain->Compare(GetNullItem(), 0));
  EXPECT_FALSE(plain->Compare(GetNullItem(), CompareMissingIsDefault));  // never at a default
  EXPECT_FALSE(plain->Compare(GetNullItem(), CompareMissingIsTemp));
  EXPECT_TRUE(temp->Compare(GetNullItem(), CompareMissingIsTemp));
  EXPECT_TRUE(plain->Compare(GetNullItem(), CompareStreamsBlind));
  EXPECT_FALSE(plain->IsDefault());

  FakeWriter writer(ItemTypeStream);
  plain->AsStream(0)->Seek(KMSeekEnd, 0);
  EXPECT_TRUE(plain->Save(&writer, true));  // rewound; defaults do not apply
  EXPECT_EQ(writer.Dump(), L"<abc>");
  EXPECT_FALSE(temp->Save(&writer, false));

  StoreRoot store;
  ItemHolder reset(&store, nullptr, ItemTypeStream);
  Fill(reset.Get(), "abc");
  EXPECT_TRUE(reset->Reset());
  EXPECT_EQ(reset->AsStream(0)->GetSize(), 0);
  EXPECT_EQ(reset->GetFlags(), ItemFlagChanged);
  EXPECT_EQ(store.ChangeCount(), 2);
}

struct RaceArg {
  DataItemT* item;
  std::atomic<int>* ready;
  int threads;
  KMStream** out;
};

DWORD WINAPI AskForTheStream(void* p) {
  auto* a = static_cast<RaceArg*>(p);
  ++*a->ready;
  while (a->ready->load() < a->threads) Sleep(0);
  *a->out = a->item->AsStream(0);
  return 0;
}

// Eight threads ask a new item for its stream at once. The source holds each of them until all
// eight have asked for its size, so every thread makes a stream of its own: one is published,
// the other seven are destroyed, which the temporary folder shows (their files are gone).
TEST(StreamItem, RacingThreadsPublishOneStream) {
  TempFolder folder;
  wchar_t savedTmp[MAX_PATH] = {}, savedTemp[MAX_PATH] = {};
  GetEnvironmentVariableW(L"TMP", savedTmp, MAX_PATH);
  GetEnvironmentVariableW(L"TEMP", savedTemp, MAX_PATH);
  SetEnvironmentVariableW(L"TMP", folder.Path().c_str());
  SetEnvironmentVariableW(L"TEMP", folder.Path().c_str());
  auto filesInFolder = [&folder] {
    int count = 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder.Path() + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++count;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return count;
  };

  constexpr int kThreads = 8;
  for (int round = 0; round < 5; ++round) {
    const std::string data = Pattern(5000, round);
    auto source = FakeSource::Bytes(data, 5000);
    std::atomic<int> asked{0};
    source->onSizeHint = [&asked] {
      ++asked;
      while (asked.load() < kThreads) Sleep(0);
    };
    {
      ItemHolder item(CreateDataItem(nullptr, nullptr, nullptr, source.get(), 0));
      ASSERT_TRUE(item);
      std::atomic<int> ready{0};
      KMStream* seen[kThreads] = {};
      HANDLE threads[kThreads];
      RaceArg args[kThreads];
      for (int i = 0; i < kThreads; ++i) {
        args[i] = {item.Get(), &ready, kThreads, &seen[i]};
        threads[i] = CreateThread(nullptr, 0, AskForTheStream, &args[i], 0, nullptr);
        ASSERT_NE(threads[i], nullptr);
      }
      ASSERT_EQ(WaitForMultipleObjects(kThreads, threads, TRUE, 60000), WAIT_OBJECT_0);
      for (HANDLE t : threads) CloseHandle(t);
      EXPECT_EQ(asked.load(), kThreads);  // every thread went on to make a stream
      ASSERT_NE(seen[0], nullptr);
      for (KMStream* stream : seen) EXPECT_EQ(stream, seen[0]);
      EXPECT_EQ(seen[0]->GetType(), KMStreamTypeFile);
      EXPECT_EQ(source->streamReads, 1);
      EXPECT_EQ(Content(seen[0]), data);
      EXPECT_EQ(filesInFolder(), 1) << "round " << round;  // the losers' files went with them
    }
    EXPECT_EQ(filesInFolder(), 0) << "round " << round;
  }
  SetEnvironmentVariableW(L"TMP", savedTmp[0] ? savedTmp : nullptr);
  SetEnvironmentVariableW(L"TEMP", savedTemp[0] ? savedTemp : nullptr);
}

}  // namespace
