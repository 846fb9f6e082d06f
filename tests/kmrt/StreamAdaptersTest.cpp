// The two IStream adapters over KMStreams, alone and with real IStream clients: MSXML 6 and 3,
// CreateStreamOnHGlobal's CopyTo, WriteClassStm/ReadClassStm and OleSaveToStream of a font.
#include <gtest/gtest.h>
#include <msxml2.h>
#include <ole2.h>
#include <olectl.h>

#include <cstring>
#include <string>
#include <vector>

#include "kmrt/KMFileStream.h"
#include "kmrt/KMMemoryStreams.h"
#include "kmrt/KMStreamAdapters.h"
#include "platform/appmodule/AppModule.h"
#include "tests/kmrt/StreamKinds.h"
#include "tests/support/ComApartment.h"

namespace orvn::test {
namespace {

// Holds two COM adapters that present a KMStream as an IStream to one set of expectations, then
// checks what is particular to each. Wrap builds either kind behind a KMComRef, so the
// parameterised tests branch on GetParam only where the answers differ. The usual path is to make
// a stream, wrap it, drive the adapter through IStream and look at the effect on the stream. That
// works because adapter and stream sit on one body while each keeps its own position.
enum class Adapter { IStreamOnStream, ComStreamAdapter };

// An adapter of either kind over `stream`, with one reference for the caller.
KMComRef<IStream> Wrap(Adapter kind, KMStream* stream) {
  IStream* adapter = kind == Adapter::IStreamOnStream ? static_cast<IStream*>(KMIStreamOnStream::Create(stream))
                                                      : static_cast<IStream*>(KMCreateComStream(stream));
  // Both creators hand back an object that nobody owns yet. This AddRef makes the single reference
  // that Adopt takes over, so the count is 1 when Wrap returns. A null result skips it and gives
  // an empty reference.
  if (adapter) adapter->AddRef();
  return KMComRef<IStream>::Adopt(adapter);
}

class StreamAdapterTest : public ::testing::TestWithParam<Adapter> {
 protected:
  // Declared before folder_, so it is destroyed after it. Adapters are locals of the test bodies
  // and are gone before either member goes.
  ComApartment apartment_;
  TempFolder folder_;
};

// The source stands at 6, yet both adapters start reading at byte 0. The first one's four bytes
// move neither the second nor the source, which a shared position could not give.
TEST_P(StreamAdapterTest, WorksOnItsOwnCloneOfTheStream) {
  MadeStream stream(StreamKind::Memory, PatternBytes(10), folder_);
  ASSERT_EQ(stream->Seek(KMSeekBegin, 6), 0);
  KMComRef<IStream> first = Wrap(GetParam(), stream.Get());
  KMComRef<IStream> second = Wrap(GetParam(), stream.Get());
  uint8_t bytes[4];
  ULONG read = 0;
  EXPECT_EQ(first->Read(bytes, 4, &read), S_OK);
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(bytes[0], PatternBytes(10)[0]);
  EXPECT_EQ(second->Read(bytes, 2, &read), S_OK);
  EXPECT_EQ(bytes[0], PatternBytes(10)[0]);
  EXPECT_EQ(stream->GetPosition(), 6);
  // Writes reach the shared body.
  LARGE_INTEGER start{};
  // The read left this adapter at 4, so it must go back for the write to land on byte 0, where
  // ReadAt looks.
  ASSERT_EQ(first->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(first->Write("Z", 1, nullptr), S_OK);
  uint8_t seen = 0;
  ASSERT_EQ(stream->ReadAt(&seen, 1, KMSeekBegin, 0, nullptr), 0);
  EXPECT_EQ(seen, 'Z');
}

TEST_P(StreamAdapterTest, ReadsToTheEndAndThenGivesSFalse) {
  MadeStream stream(StreamKind::Memory, PatternBytes(4), folder_);
  KMComRef<IStream> adapter = Wrap(GetParam(), stream.Get());
  uint8_t bytes[10];
  ULONG read = 99;
  EXPECT_EQ(adapter->Read(bytes, 10, &read), S_OK);
  EXPECT_EQ(read, 4u);
  // Set again so that the zero below must have been written by the call. A short read is still
  // S_OK; S_FALSE comes only when no byte arrived.
  read = 99;
  EXPECT_EQ(adapter->Read(bytes, 10, &read), S_FALSE);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(adapter->Read(nullptr, 10, &read), E_POINTER);
}

TEST_P(StreamAdapterTest, SeeksPassTheStreamsResult) {
  MadeStream stream(StreamKind::Memory, PatternBytes(10), folder_);
  KMComRef<IStream> adapter = Wrap(GetParam(), stream.Get());
  LARGE_INTEGER move;
  move.QuadPart = 4;
  ULARGE_INTEGER at{};
  EXPECT_EQ(adapter->Seek(move, STREAM_SEEK_SET, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 4u);
  move.QuadPart = 20;
  at.QuadPart = 99;
  // From 4 a move of 20 leads to 24, past the 10 bytes. The stream's own code comes back
  // unchanged, and the position is reported even though the seek failed: 99 is replaced by 4,
  // where the stream still stands.
  EXPECT_EQ(adapter->Seek(move, STREAM_SEEK_CUR, &at), KMR_E_SEEK_POSITION);
  EXPECT_EQ(at.QuadPart, 4u);
  // Origin 3 is no known mode. One adapter lets the stream refuse it, the other answers with a
  // standard COM code.
  EXPECT_EQ(adapter->Seek(move, 3, &at),
            GetParam() == Adapter::IStreamOnStream ? KMR_E_SEEK_MODE : E_INVALIDARG);
  ULARGE_INTEGER size;
  // This is 2147483648, one more than a signed 32-bit number can hold.
  size.QuadPart = 0x80000000ULL;
  EXPECT_EQ(adapter->SetSize(size), KMR_E_INVALID_ARGUMENT);
  size.QuadPart = 3;
  EXPECT_EQ(adapter->SetSize(size), S_OK);
  EXPECT_EQ(stream->GetSize(), 3);
}

TEST_P(StreamAdapterTest, StatGivesTypeAndSizeOnly) {
  MadeStream stream(StreamKind::Memory, PatternBytes(123), folder_);
  KMComRef<IStream> adapter = Wrap(GetParam(), stream.Get());
  STATSTG stat;
  // Filled with junk first, so a name pointer or mode that Stat left unset would not pass as null
  // or zero below.
  std::memset(&stat, 0xCC, sizeof stat);
  EXPECT_EQ(adapter->Stat(&stat, STATFLAG_DEFAULT), S_OK);
  EXPECT_EQ(stat.type, (DWORD)STGTY_STREAM);
  EXPECT_EQ(stat.cbSize.QuadPart, 123u);
  EXPECT_EQ(stat.pwcsName, nullptr);
  EXPECT_EQ(stat.grfMode, 0u);
  EXPECT_EQ(adapter->Stat(nullptr, STATFLAG_DEFAULT), E_POINTER);
}

TEST_P(StreamAdapterTest, AnswersItsInterfaces) {
  MadeStream stream(StreamKind::Memory, PatternBytes(1), folder_);
  KMComRef<IStream> adapter = Wrap(GetParam(), stream.Get());
  KMComRef<IUnknown> unknown;
  EXPECT_EQ(adapter.As(IID_IUnknown, unknown), S_OK);
  EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(adapter.Get()));
  KMComRef<ISequentialStream> sequential;
  // IStream derives from ISequentialStream, but QueryInterface answers only for the ids an object
  // chooses to know, and the two adapters differ here.
  EXPECT_EQ(adapter.As(IID_ISequentialStream, sequential),
            GetParam() == Adapter::IStreamOnStream ? S_OK : E_NOINTERFACE);
  KMComRef<IPersist> other;
  EXPECT_EQ(adapter.As(IID_IPersist, other), E_NOINTERFACE);
  // A refused query must also clear the caller's pointer, as COM callers may look at it without
  // checking the result.
  EXPECT_EQ(other.Get(), nullptr);
  EXPECT_EQ(adapter->QueryInterface(IID_IStream, nullptr), E_POINTER);
}

// Unlike an adapter made over a stream, which begins at 0, a clone of an adapter begins where its
// original stands, here at 7.
TEST_P(StreamAdapterTest, CloneStartsAtTheOriginalsPosition) {
  MadeStream stream(StreamKind::Memory, PatternBytes(10), folder_);
  KMComRef<IStream> adapter = Wrap(GetParam(), stream.Get());
  LARGE_INTEGER move;
  move.QuadPart = 7;
  ASSERT_EQ(adapter->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
  KMComRef<IStream> clone;
  ASSERT_EQ(adapter->Clone(clone.Receive()), S_OK);
  ULARGE_INTEGER at{};
  LARGE_INTEGER none{};
  // A move of 0 from the current place changes nothing and is the way to ask an IStream for its
  // position.
  ASSERT_EQ(clone->Seek(none, STREAM_SEEK_CUR, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 7u);
  uint8_t byte = 0;
  EXPECT_EQ(clone->Read(&byte, 1, nullptr), S_OK);
  EXPECT_EQ(byte, PatternBytes(10)[7]);
  // The clone has read a byte and moved on to 8; the original must still answer 7.
  ASSERT_EQ(adapter->Seek(none, STREAM_SEEK_CUR, &at), S_OK);
  EXPECT_EQ(at.QuadPart, 7u);
  EXPECT_EQ(adapter->Clone(nullptr), E_POINTER);
}

TEST_P(StreamAdapterTest, MsxmlLoadsFromAndSavesToIt) {
  ASSERT_EQ(apartment_.Result(), S_OK);
  const char xml[] = "<?xml version=\"1.0\"?><settings><item name=\"a\">42</item></settings>";
  for (const wchar_t* progId : {L"Msxml2.DOMDocument.6.0", L"Msxml2.DOMDocument.3.0"}) {
    // The text before the version is 19 characters long, so index 19 is the version digit.
    SCOPED_TRACE(testing::Message() << (progId[19] == L'6' ? "MSXML 6" : "MSXML 3"));
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(progId, &clsid), S_OK);
    KMComRef<IXMLDOMDocument> document;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument, document.ReceiveVoid()), S_OK);
    // Without this, load could return before the document is parsed, and the node lookup below
    // would race with it.
    document->put_async(VARIANT_FALSE);
    KMBufferStream text;
    // The size leaves out the literal's closing zero, which would otherwise follow the root
    // element as an illegal character.
    ASSERT_EQ(text.Attach((void*)xml, sizeof xml - 1, KMStreamRead), 0);
    KMComRef<IStream> in = Wrap(GetParam(), &text);
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_UNKNOWN;
    // The VARIANT only borrows the pointer. It gets no AddRef, so it must not be passed to
    // VariantClear, which would release the reference that the KMComRef holds.
    source.punkVal = in.Get();
    VARIANT_BOOL loaded = VARIANT_FALSE;
    EXPECT_EQ(document->load(source, &loaded), S_OK);
    EXPECT_EQ(loaded, VARIANT_TRUE);
    KMComRef<IXMLDOMNode> node;
    ASSERT_EQ(document->selectSingleNode(KMUniqueBstr(SysAllocString(L"/settings/item")).Get(), node.Receive()), S_OK);
    KMUniqueBstr value;
    ASSERT_EQ(node->get_text(value.Receive()), S_OK);
    EXPECT_STREQ(value.Get(), L"42");

    KMMemoryStream saved;
    ASSERT_EQ(saved.Create(0, 0), 0);
    KMComRef<IStream> out = Wrap(GetParam(), &saved);
    VARIANT target;
    VariantInit(&target);
    target.vt = VT_UNKNOWN;
    target.punkVal = out.Get();
    EXPECT_EQ(document->save(target), S_OK);
    const std::string written(reinterpret_cast<const char*>(saved.GetBuffer()), (size_t)saved.GetSize());
    // Looks for the element alone, which leaves the declaration and the line ends to each parser
    // version.
    EXPECT_NE(written.find("<item name=\"a\">42</item>"), std::string::npos) << written;
  }
}

TEST_P(StreamAdapterTest, HGlobalStreamsCopyIntoItAndItCopiesBack) {
  const std::vector<uint8_t> content = PatternBytes(10000);
  KMComRef<IStream> global;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, global.Receive()), S_OK);
  ASSERT_EQ(global->Write(content.data(), (ULONG)content.size(), nullptr), S_OK);
  LARGE_INTEGER start{};
  // CopyTo starts at the current position, and the write has left that at 10000.
  ASSERT_EQ(global->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
  KMMemoryStream target;
  ASSERT_EQ(target.Create(0, 0), 0);
  KMComRef<IStream> adapter = Wrap(GetParam(), &target);
  ULARGE_INTEGER all, read{}, written{};
  // Twice what the source holds: running out of data ends the copy early but is not an error.
  all.QuadPart = 20000;
  EXPECT_EQ(global->CopyTo(adapter.Get(), all, &read, &written), S_OK);
  EXPECT_EQ(written.QuadPart, 10000u);
  EXPECT_EQ(ReadAll(&target), content);

  // This adapter can be the target of a copy but does not carry one out itself, so the way back is
  // tested for the other kind only.
  if (GetParam() == Adapter::ComStreamAdapter) {
    EXPECT_EQ(adapter->CopyTo(global.Get(), all, &read, &written), E_NOTIMPL);
    return;
  }
  // Ours back: pieces of 4096, totals of what arrived.
  KMComRef<IStream> back;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, back.Receive()), S_OK);
  // The adapter stands at the end of what it was just given; without the seek there would be
  // nothing left to copy.
  ASSERT_EQ(adapter->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(adapter->CopyTo(back.Get(), all, &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 10000u);
  EXPECT_EQ(written.QuadPart, 10000u);
  STATSTG stat{};
  ASSERT_EQ(back->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 10000u);
  EXPECT_EQ(adapter->CopyTo(nullptr, all, &read, &written), E_POINTER);
}

TEST_P(StreamAdapterTest, CarriesClassIdsAndPersistedFonts) {
  ASSERT_EQ(apartment_.Result(), S_OK);
  KMMemoryStream data;
  ASSERT_EQ(data.Create(0, 0), 0);
  KMComRef<IStream> adapter = Wrap(GetParam(), &data);
  const CLSID written = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
  ASSERT_EQ(WriteClassStm(adapter.Get(), written), S_OK);
  // The sixteen bytes of the id are all that is written, with no header around them.
  EXPECT_EQ(data.GetSize(), (int64_t)sizeof(CLSID));
  LARGE_INTEGER start{};
  ASSERT_EQ(adapter->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
  CLSID read{};
  ASSERT_EQ(ReadClassStm(adapter.Get(), &read), S_OK);
  EXPECT_TRUE(IsEqualCLSID(read, written));

  // The size is a CY, which counts ten-thousandths, so 120000 means 12 points.
  FONTDESC description{sizeof(FONTDESC), const_cast<LPOLESTR>(L"Arial"), {120000, 0}, FW_BOLD, ANSI_CHARSET, FALSE, FALSE, FALSE};
  KMComRef<IPersistStream> font;
  ASSERT_EQ(OleCreateFontIndirect(&description, IID_IPersistStream, font.ReceiveVoid()), S_OK);
  KMComRef<IFont> original;
  ASSERT_EQ(font.As(IID_IFont, original), S_OK);
  // The name is taken from the font object instead of the request, so the comparison holds
  // whatever face name the object reports.
  KMUniqueBstr originalName;
  ASSERT_EQ(original->get_Name(originalName.Receive()), S_OK);
  ASSERT_EQ(data.SetSize(0), 0);
  // The cut went through data, while the adapter keeps its own position, last at 16. It has to be
  // moved to the start itself.
  ASSERT_EQ(adapter->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
  // OleSaveToStream puts the class id ahead of the object's data, and OleLoadFromStream reads that
  // id to know what to create. Both therefore need the adapter at the same starting place.
  ASSERT_EQ(OleSaveToStream(font.Get(), adapter.Get()), S_OK);
  ASSERT_EQ(adapter->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
  KMComRef<IFont> loaded;
  ASSERT_EQ(OleLoadFromStream(adapter.Get(), IID_IFont, loaded.ReceiveVoid()), S_OK);
  KMUniqueBstr name;
  ASSERT_EQ(loaded->get_Name(name.Receive()), S_OK);
  EXPECT_STREQ(name.Get(), originalName.Get());
  BOOL bold = FALSE;
  ASSERT_EQ(loaded->get_Bold(&bold), S_OK);
  EXPECT_TRUE(bold);
}

INSTANTIATE_TEST_SUITE_P(BothAdapters, StreamAdapterTest,
                         ::testing::Values(Adapter::IStreamOnStream, Adapter::ComStreamAdapter),
                         [](const ::testing::TestParamInfo<Adapter>& info) {
                           return info.param == Adapter::IStreamOnStream ? "IStreamOnStream" : "ComStreamAdapter";
                         });

// A KMIStreamOnStream is created even when there is nothing to read from, and the failure shows up
// at each call that needs the stream. Revert and LockRegion succeed regardless. KMCreateComStream
// returns null in the same situation.
TEST(IStreamOnStreamTest, WithoutAStreamAnswersEFail) {
  KMComRef<IStream> adapter = Wrap(Adapter::IStreamOnStream, nullptr);
  ASSERT_TRUE(adapter);
  uint8_t byte;
  ULONG n = 5;
  LARGE_INTEGER start{};
  ULARGE_INTEGER size{};
  STATSTG stat;
  EXPECT_EQ(adapter->Read(&byte, 1, &n), E_FAIL);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(adapter->Write(&byte, 1, &n), E_FAIL);
  EXPECT_EQ(adapter->Seek(start, STREAM_SEEK_SET, nullptr), E_FAIL);
  EXPECT_EQ(adapter->SetSize(size), E_FAIL);
  EXPECT_EQ(adapter->Commit(0), E_FAIL);
  EXPECT_EQ(adapter->Stat(&stat, 0), E_FAIL);
  EXPECT_EQ(adapter->Revert(), S_OK);
  EXPECT_EQ(adapter->LockRegion(size, size, 0), S_OK);
  // A source that cannot be cloned makes an adapter without a stream too.
  KMBufferStream closed;
  KMComRef<IStream> overClosed = Wrap(Adapter::IStreamOnStream, &closed);
  EXPECT_EQ(overClosed->Read(&byte, 1, &n), E_FAIL);
}

TEST(IStreamOnStreamTest, CommitCutsATemporaryFileToItsLogicalSize) {
  TempFolder folder;
  KMTempFileStream temporary;
  ASSERT_EQ(temporary.Create(nullptr, folder.Path().c_str(), true), 0);
  ASSERT_EQ(temporary.Write("twelve bytes", 12, nullptr), 0);
  const std::wstring path = temporary.GetBody()->name.Text();
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes));
  EXPECT_EQ(attributes.nFileSizeLow, 65536u);  // mapped one granule ahead of the data
  KMComRef<IStream> adapter = Wrap(Adapter::IStreamOnStream, &temporary);
  // Right after the write, with the view of another clone still mapped.
  EXPECT_EQ(adapter->Commit(STGC_DEFAULT), S_OK);
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes));
  EXPECT_EQ(attributes.nFileSizeLow, 12u);
  // The other clone writes on, from a view of the file as it now is.
  ASSERT_EQ(temporary.Write("!", 1, nullptr), 0);
  char text[14] = {};
  ASSERT_EQ(temporary.ReadAt(text, 13, KMSeekBegin, 0, nullptr), 0);
  EXPECT_STREQ(text, "twelve bytes!");
  EXPECT_EQ(adapter->Commit(STGC_DEFAULT), S_OK);
  ASSERT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes));
  EXPECT_EQ(attributes.nFileSizeLow, 13u);
  // A stream that cannot be written needs no settling.
  KMBufferStream readOnly;
  ASSERT_EQ(readOnly.Attach((void*)"x", 1, KMStreamRead), 0);
  KMComRef<IStream> overReadOnly = Wrap(Adapter::IStreamOnStream, &readOnly);
  MadeStream memory(StreamKind::Memory, PatternBytes(3), folder);
  // Done before wrapping, so the adapter is made over a stream that is already read-only.
  ASSERT_EQ(memory->SetMode(KMStreamRead), 0);
  KMComRef<IStream> overMemory = Wrap(Adapter::IStreamOnStream, memory.Get());
  EXPECT_EQ(overMemory->Commit(STGC_DEFAULT), S_OK);
  EXPECT_EQ(overReadOnly->Commit(STGC_DEFAULT), S_OK);
}

// The thread's exit code carries the count that Release returned, which lets the test check it
// after the thread has ended.
DWORD WINAPI ReleaseOnThread(void* object) { return static_cast<IStream*>(object)->Release(); }

TEST(IStreamOnStreamTest, CanBeReleasedOnAnotherThread) {
  KMMemoryStream stream;
  ASSERT_EQ(stream.Create(16, 0), 0);
  IStream* adapter = Wrap(Adapter::IStreamOnStream, &stream).Detach();
  // Two references now: one for the thread to give up, one for the test. The body's count is also
  // 2, for the stream and the adapter's clone, and falls to 1 only when the adapter is destroyed.
  adapter->AddRef();
  EXPECT_EQ(stream.Body()->RefCount(), 2);
  HANDLE thread = CreateThread(nullptr, 0, ReleaseOnThread, adapter, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  DWORD left = 99;
  GetExitCodeThread(thread, &left);
  CloseHandle(thread);
  EXPECT_EQ(left, 1u);
  EXPECT_EQ(adapter->Release(), 0u);
  EXPECT_EQ(stream.Body()->RefCount(), 1);
}

TEST(ComStreamAdapterTest, HoldsAModuleLockWhileItLives) {
  // Other objects may hold locks already, so the test compares with this count and not with zero.
  const LONG start = AppModule::Instance().LockCount();
  KMMemoryStream stream;
  ASSERT_EQ(stream.Create(8, 0), 0);
  {
    KMComRef<IStream> adapter = Wrap(Adapter::ComStreamAdapter, &stream);
    EXPECT_EQ(AppModule::Instance().LockCount(), start + 1);
    KMComRef<IStream> clone;
    ASSERT_EQ(adapter->Clone(clone.Receive()), S_OK);
    // A clone is an adapter of its own and takes its own lock.
    EXPECT_EQ(AppModule::Instance().LockCount(), start + 2);
    EXPECT_EQ(adapter->Commit(0), S_OK);
    ULARGE_INTEGER n{};
    EXPECT_EQ(adapter->Revert(), E_NOTIMPL);
    EXPECT_EQ(adapter->LockRegion(n, n, 0), E_NOTIMPL);
    EXPECT_EQ(adapter->UnlockRegion(n, n, 0), E_NOTIMPL);
  }
  EXPECT_EQ(AppModule::Instance().LockCount(), start);
  EXPECT_EQ(KMCreateComStream(nullptr), nullptr);
  KMBufferStream closed;
  EXPECT_EQ(KMCreateComStream(&closed), nullptr);
  // Creations that failed must leave no lock behind, or the count could never return to where it
  // began.
  EXPECT_EQ(AppModule::Instance().LockCount(), start);
  EXPECT_EQ(stream.Body()->RefCount(), 1);
}

// The adapters' tables: IStream's slots, then the deleting operation.
TEST(StreamAdapterLayoutTest, TheDeletingOperationFollowsIStreamsSlots) {
  // IUnknown takes slots 0 to 2, Read and Write 3 and 4, and IStream's nine methods 5 to 13, so
  // Clone is the last of them. A virtual declared ahead of these would shift what COM callers
  // reach.
  EXPECT_EQ(SlotOf(&KMIStreamOnStream::Clone), 13u);
  EXPECT_EQ(SlotOf(&KMIStreamOnStream::DeleteThis), 14u);
  EXPECT_EQ(SlotOf(&KMComStreamAdapter::Clone), 13u);
  EXPECT_EQ(SlotOf(&KMComStreamAdapter::DeleteThis), 14u);
}

}  // namespace
}  // namespace orvn::test
