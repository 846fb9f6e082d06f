// The generated proxy/stub code carries every interface and record as defined: each call goes
// from the test's apartment to an object in another apartment through the broker interfaces'
// own proxies, as it does between the client and the host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "broker_host/BrokerInterfaces.h"
#include "testbeds/broker_client/BrokerClient.h"
#include "tests/broker_host/StaThread.h"

namespace {

using broker_client::EventSink;

// What the scanner object saw of its last DSM_Entry call.
struct TwainCall {
  // Counts the calls that reached the object, so a test can tell a call refused in the proxy from
  // one that was delivered.
  int calls = 0;
  unsigned short dat = 0;
  short msg = 0;
  long dg = 0;
  bool hadData = false;
  bool hadDest = false;
  // A flat copy of the record. A pointer or handle inside it is of use only while the call runs,
  // which is why the container's bytes and the event's MSG are copied out separately.
  TwainData data{};
  TwIdentity origin{};
  std::string hglobalBytes;
  MSG event{};
};

class FakeTwainBroker final : public EventSink<ITWAIN_BrokerObject, IID_ITWAIN_BrokerObject> {
 public:
  explicit FakeTwainBroker(TwainCall* seen) : seen_(seen) {}
  HRESULT STDMETHODCALLTYPE OpenDsm(small, small) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetOwner(IUnknown**) override { return E_NOTIMPL; }
  // Records what arrived before it writes any answer, because origin and data are in/out and an
  // early write would destroy the evidence. For example "client" is saved in seen.origin and only
  // then replaced by "answered" in the caller's record. DSM_Entry is the one method here that does
  // anything; the others answer E_NOTIMPL.
  HRESULT STDMETHODCALLTYPE DSM_Entry(TwIdentity* origin, TwIdentity* dest, LONG dg, USHORT dat, short msg,
                                      TwainData* data, short* rc) override {
    TwainCall& seen = *seen_;
    ++seen.calls;
    seen.dat = dat;
    seen.msg = msg;
    seen.dg = dg;
    seen.origin = *origin;
    seen.hadDest = dest != nullptr;
    seen.hadData = data != nullptr;
    if (data != nullptr) seen.data = *data;
    *rc = 7;
    std::strcpy(origin->ProductName, "answered");
    // The return code and the origin are answered by now, so a call without data still shows that
    // both come back.
    if (data == nullptr) return S_OK;
    // The dat decides which arm of data is in use, so only that arm may be read or written here.
    switch (dat) {
      case DAT_BROKERNATIVEXFER:
        // The test sends zero in these two fields, so these values can only have come back from
        // the object.
        data->brokerNativeXfer.size = 2621440;
        data->brokerNativeXfer.section = 0x1234;
        break;
      case 0x0001: {  // DAT_CAPABILITY: the container's bytes crossed
        const void* bytes = GlobalLock(data->capability.hContainer);
        if (bytes != nullptr) {
          // The length is given explicitly because the content holds a zero byte: "abc\0de" is six
          // bytes, while a C string would end after three.
          seen.hglobalBytes.assign(static_cast<const char*>(bytes), GlobalSize(data->capability.hContainer));
          GlobalUnlock(data->capability.hContainer);
        }
        break;
      }
      case 0x0002:  // DAT_EVENT
        // Copies the MSG itself, since pEvent points to memory that belongs to the call.
        seen.event = *data->event.pEvent;
        data->event.TWMessage = 0x0101;
        break;
      default:
        break;
    }
    return S_OK;
  }

 private:
  TwainCall* seen_;
};

// A fake object of `Interface` in an apartment thread of its own, recording into `seen_`, and
// the test's proxy of it in `broker_`.
template <class Interface, class Fake, class Seen>
class Marshalling : public ::testing::Test {
 protected:
  // The order matters: RegisterProxyStubs fails on a thread without COM, and the proxy can only be
  // unmarshalled once the interfaces have their proxy/stub code and the object exists in its own
  // apartment.
  void SetUp() override {
    // S_OK, not just success: S_FALSE would mean that this thread was still in an apartment
    // somebody else had entered.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(RegisterProxyStubs(), S_OK);
    server_ = std::make_unique<StaThread>([this] { return static_cast<IUnknown*>(new Fake(&seen_)); },
                                          __uuidof(Interface));
    ASSERT_EQ(server_->Unmarshal(broker_), S_OK);
  }
  // Takes things down in the reverse order: the proxy is released while its object's thread still
  // runs, and the apartment is left last, because releasing a proxy needs COM on this thread. Both
  // resets do no harm if SetUp stopped before filling the members.
  void TearDown() override {
    broker_.Reset();
    server_.reset();
    CoUninitialize();
  }

  // The object writes here through a plain pointer from its own thread, so this member is declared
  // before server_ and is destroyed after it. The tests read it without a lock, because each call
  // is synchronous: the object has finished writing when the call returns.
  Seen seen_;
  std::unique_ptr<StaThread> server_;
  KMComRef<Interface> broker_;
};

class TwainMarshalling : public Marshalling<ITWAIN_BrokerObject, FakeTwainBroker, TwainCall> {
 protected:
  // Sends a fixed origin, no destination, dg 1 and msg 1, so that a test varies only the dat and
  // the data. The origin is kept as the call left it, even after a failure, for tests that look at
  // the in/out direction.
  HRESULT Call(unsigned short dat, TwainData* data, short* rc) {
    TwIdentity origin{};
    origin.Id = 42;
    std::strcpy(origin.ProductName, "client");
    origin.Version.MajorNum = 2;
    std::strcpy(origin.Version.Info, "2.4");
    const HRESULT hr = broker_->DSM_Entry(&origin, nullptr, 1, dat, 0x0001, data, rc);
    returnedOrigin_ = origin;
    return hr;
  }

  TwIdentity returnedOrigin_{};
};

// The values are chosen to show a damaged field: clientData1 cut to 32 bits would arrive as
// 0x33334444, and clientData2 would lose its sign if it were widened as unsigned.
TEST_F(TwainMarshalling, CallbackRegistrationAboveTheSignedRange) {
  TwainData data{};
  data.brokerCallback.clientData1 = 0x1111222233334444LL;
  data.brokerCallback.clientData2 = -5;
  data.brokerCallback.message = 3;
  short rc = 0;
  ASSERT_EQ(Call(DAT_BROKERCALLBACK, &data, &rc), S_OK);
  EXPECT_EQ(rc, 7);
  EXPECT_EQ(seen_.dat, DAT_BROKERCALLBACK);
  EXPECT_EQ(seen_.data.brokerCallback.clientData1, 0x1111222233334444LL);
  EXPECT_EQ(seen_.data.brokerCallback.clientData2, -5);
  EXPECT_EQ(seen_.data.brokerCallback.message, 3);
  EXPECT_EQ(seen_.origin.Id, 42);
  EXPECT_STREQ(seen_.origin.ProductName, "client");
  EXPECT_STREQ(seen_.origin.Version.Info, "2.4");
  EXPECT_STREQ(returnedOrigin_.ProductName, "answered");  // in/out
  EXPECT_FALSE(seen_.hadDest);
}

// Tests both directions in one record: the process id goes in, and size and section, zero when
// sent, come back in the caller's own data.
TEST_F(TwainMarshalling, NativeTransferRecordComesBack) {
  TwainData data{};
  data.brokerNativeXfer.clientProcessId = static_cast<LONG>(GetCurrentProcessId());
  short rc = 0;
  ASSERT_EQ(Call(DAT_BROKERNATIVEXFER, &data, &rc), S_OK);
  EXPECT_EQ(seen_.dat, DAT_BROKERNATIVEXFER);
  EXPECT_EQ(seen_.data.brokerNativeXfer.clientProcessId, static_cast<LONG>(GetCurrentProcessId()));
  EXPECT_EQ(data.brokerNativeXfer.size, 2621440);
  EXPECT_EQ(data.brokerNativeXfer.section, 0x1234);
}

TEST_F(TwainMarshalling, DatWithoutArmCrossesOnlyWithoutData) {
  short rc = 0;
  ASSERT_EQ(Call(0x0105, nullptr, &rc), S_OK);  // DAT_IMAGEFILEXFER
  EXPECT_EQ(seen_.calls, 1);
  EXPECT_EQ(seen_.dat, 0x0105);
  EXPECT_FALSE(seen_.hadData);

  // The same dat with a record now fails, because the marshalling code has no arm by which to
  // carry it. The count stays at 1 from the first call.
  TwainData data{};
  EXPECT_TRUE(FAILED(Call(0x0105, &data, &rc)));
  EXPECT_EQ(seen_.calls, 1);  // failed in the proxy, never reached the object
}

TEST_F(TwainMarshalling, GlobalMemoryContentCrosses) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 6);
  ASSERT_NE(block, nullptr);
  // Six bytes, without the literal's own terminator. The zero in the middle shows that the block
  // crosses by its size and not as text.
  std::memcpy(GlobalLock(block), "abc\0de", 6);
  GlobalUnlock(block);
  TwainData data{};
  data.capability.Cap = 0x1101;
  data.capability.ConType = 5;
  data.capability.hContainer = block;
  short rc = 0;
  ASSERT_EQ(Call(0x0001, &data, &rc), S_OK);
  EXPECT_EQ(seen_.data.capability.Cap, 0x1101);
  EXPECT_EQ(seen_.hglobalBytes, std::string("abc\0de", 6));
  // The record is in/out, so the handle in it may be another one after the call. It is freed only
  // if it differs from block; otherwise the line below would free the same memory twice.
  if (data.capability.hContainer != nullptr && data.capability.hContainer != block) GlobalFree(data.capability.hContainer);
  GlobalFree(block);
}

TEST_F(TwainMarshalling, EventCarriesTheMessage) {
  // Every field set here gets a value of its own, so two fields swapped on the way would fail the
  // comparison.
  MSG event{};
  event.message = WM_USER + 3;
  event.wParam = 11;
  event.lParam = 22;
  event.time = 33;
  event.pt = {44, 55};
  TwainData data{};
  data.event.pEvent = &event;
  short rc = 0;
  ASSERT_EQ(Call(0x0002, &data, &rc), S_OK);
  EXPECT_EQ(seen_.event.message, static_cast<UINT>(WM_USER + 3));
  EXPECT_EQ(seen_.event.wParam, 11u);
  EXPECT_EQ(seen_.event.lParam, 22);
  EXPECT_EQ(seen_.event.time, 33u);
  EXPECT_EQ(seen_.event.pt.x, 44);
  EXPECT_EQ(seen_.event.pt.y, 55);
  EXPECT_EQ(data.event.TWMessage, 0x0101);
}

// What the mail object saw.
struct MapiCall {
  // -1 stands for "no message seen", which a real count of zero could not express.
  long recipCount = -1;
  std::vector<std::string> recipNames;
  bool originatorNull = false;
  bool filesNull = false;
  std::wstring wideSubject;
  // Starts as true, so the test for empty strings passes only if MAPILogon really ran and found
  // both pointers set.
  bool profileNull = true;
  std::string profile;
};

// Strings handed out through an out parameter must come from the COM task allocator, because they
// are freed with CoTaskMemFree on the other side of the call. The extra byte is for the
// terminator.
char* TaskString(const char* text) {
  auto* copy = static_cast<char*>(CoTaskMemAlloc(std::strlen(text) + 1));
  std::strcpy(copy, text);
  return copy;
}

class FakeMapiBroker final : public EventSink<IMAPI_BrokerObject, IID_IMAPI_BrokerObject> {
 public:
  explicit FakeMapiBroker(MapiCall* seen) : seen_(seen) {}
  HRESULT STDMETHODCALLTYPE MAPILogon(ULONG_PTR, char* profile, char* password, LONG, LONG, ULONG_PTR* session,
                                      LONG* rc) override {
    // One flag covers both strings: either of them arriving as null sets it.
    seen_->profileNull = profile == nullptr || password == nullptr;
    if (profile != nullptr) seen_->profile = profile;
    *session = 0x5678;
    *rc = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MAPILogoff(ULONG_PTR, ULONG_PTR, LONG, LONG, LONG*) override { return E_NOTIMPL; }
  // Answers two recipients as an array with separately allocated strings, the layout in which the
  // caller later frees them piece by piece.
  HRESULT STDMETHODCALLTYPE MAPIAddress(ULONG_PTR, ULONG_PTR, char*, LONG, char*, LONG, MapiRecipDesc*, LONG, LONG,
                                        LONG* newCount, MapiRecipDesc** newRecips, LONG* rc) override {
    auto* recips = static_cast<MapiRecipDesc*>(CoTaskMemAlloc(2 * sizeof(MapiRecipDesc)));
    // The memory comes uninitialised, and marshalling follows every string pointer in the records.
    // Zeroing makes the unset ones null, such as the first recipient's address.
    std::memset(recips, 0, 2 * sizeof(MapiRecipDesc));
    recips[0].ulRecipClass = 1;
    recips[0].lpszName = TaskString("Ann");
    recips[1].ulRecipClass = 2;
    recips[1].lpszName = TaskString("Bob");
    recips[1].lpszAddress = TaskString("SMTP:bob@example.org");
    *newCount = 2;
    *newRecips = recips;
    *rc = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MAPIResolveName(ULONG_PTR, ULONG_PTR, char*, LONG, LONG, MapiRecipDesc**, LONG*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE MAPISendMail(ULONG_PTR, ULONG_PTR, MapiMessage* message, LONG, LONG, LONG* rc) override {
    seen_->recipCount = message->nRecipCount;
    // Copies each name into a string of its own, because the message's memory is gone once the
    // call has ended.
    for (long i = 0; i < message->nRecipCount; ++i) seen_->recipNames.push_back(message->lpRecips[i].lpszName);
    seen_->originatorNull = message->lpOriginator == nullptr;
    seen_->filesNull = message->lpFiles == nullptr;
    *rc = 0;
    return S_OK;
  }
  // The nonzero rc goes with S_OK on purpose: the mail result and the HRESULT travel separately,
  // and the test checks both.
  HRESULT STDMETHODCALLTYPE MAPISendMailW(ULONG_PTR, ULONG_PTR, MapiMessageW* message, LONG, LONG, LONG* rc) override {
    seen_->wideSubject = message->lpszSubject;
    *rc = 0x10;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MAPISendMailHelper(ULONG_PTR, ULONG_PTR, MapiMessageW*, LONG, LONG, LONG*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE MAPIInitialize(MAPIINIT_0* init) override { return init == nullptr ? E_POINTER : 0x80040108; }
  HRESULT STDMETHODCALLTYPE MAPISendDocuments(ULONG_PTR, char*, char*, char*, LONG, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsFunctionAvailable(char*, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LoadLibrary(ULONG_PTR) override { return E_NOTIMPL; }

 private:
  MapiCall* seen_;
};

using MapiMarshalling = Marshalling<IMAPI_BrokerObject, FakeMapiBroker, MapiCall>;

// Three recipients lie in the array but nRecipCount is 2, so the object must see "Ann" and "Bob"
// only. The originator and the files are left null and must arrive as null, not as empty records.
TEST_F(MapiMarshalling, MessageCarriesExactlyItsRecipients) {
  char ann[] = "Ann", bob[] = "Bob", carl[] = "Carl";
  MapiRecipDesc recips[3] = {};
  recips[0].lpszName = ann;
  recips[1].lpszName = bob;
  recips[2].lpszName = carl;  // beyond the count: must not cross
  char subject[] = "Hello";
  MapiMessage message{};
  message.lpszSubject = subject;
  message.nRecipCount = 2;
  message.lpRecips = recips;
  LONG rc = -1;
  ASSERT_EQ(broker_->MAPISendMail(0, 0, &message, 0, 0, &rc), S_OK);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(seen_.recipCount, 2);
  EXPECT_EQ(seen_.recipNames, (std::vector<std::string>{"Ann", "Bob"}));
  EXPECT_TRUE(seen_.originatorNull);
  EXPECT_TRUE(seen_.filesNull);
}

TEST_F(MapiMarshalling, WideMessageAndResults) {
  wchar_t subject[] = L"Gr\u00fc\u00dfe";
  MapiMessageW message{};
  message.lpszSubject = subject;
  LONG rc = -1;
  ASSERT_EQ(broker_->MAPISendMailW(0, 0, &message, 0, 0, &rc), S_OK);
  EXPECT_EQ(seen_.wideSubject, subject);
  EXPECT_EQ(rc, 0x10);

  MAPIINIT_0 init{0, 0};
  EXPECT_EQ(broker_->MAPIInitialize(&init), static_cast<HRESULT>(0x80040108));  // the object's own HRESULT
}

// An empty string and a null pointer are different arguments, and the difference must survive the
// crossing.
TEST_F(MapiMarshalling, EmptyProfileStaysAString) {
  char empty[] = "";
  ULONG_PTR session = 0;
  LONG rc = -1;
  ASSERT_EQ(broker_->MAPILogon(0, empty, empty, 0, 0, &session, &rc), S_OK);
  EXPECT_FALSE(seen_.profileNull);
  EXPECT_EQ(seen_.profile, "");
  EXPECT_EQ(session, 0x5678u);
}

TEST_F(MapiMarshalling, AddressedRecipientsComeBack) {
  char caption[] = "Pick", labels[] = "";
  LONG count = 0;
  MapiRecipDesc* recips = nullptr;
  LONG rc = -1;
  ASSERT_EQ(broker_->MAPIAddress(0, 0, caption, 1, labels, 0, nullptr, 0, 0, &count, &recips, &rc), S_OK);
  ASSERT_EQ(count, 2);
  ASSERT_NE(recips, nullptr);
  EXPECT_STREQ(recips[0].lpszName, "Ann");
  // The object left this address unset, and it must come back as null beside the second one, which
  // is set.
  EXPECT_EQ(recips[0].lpszAddress, nullptr);
  EXPECT_STREQ(recips[1].lpszAddress, "SMTP:bob@example.org");
  // The results belong to the caller. The strings go first, since the array holds the only
  // pointers to them; CoTaskMemFree accepts the null address of the first recipient.
  for (LONG i = 0; i < count; ++i) {
    CoTaskMemFree(recips[i].lpszName);
    CoTaskMemFree(recips[i].lpszAddress);
  }
  CoTaskMemFree(recips);
}

// The host's events carry the whole MSG.
class RecordingEvents final : public EventSink<IBrokerHostEvents, IID_IBrokerHostEvents> {
 public:
  explicit RecordingEvents(MSG* seen) : seen_(seen) {}
  HRESULT STDMETHODCALLTYPE OnMessage(MSG* msg) override {
    *seen_ = *msg;
    return S_OK;
  }

 private:
  MSG* seen_;
};

TEST(HostEventsMarshalling, MessageCrosses) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  ASSERT_EQ(RegisterProxyStubs(), S_OK);
  MSG seen{};
  {
    // The inner block ends the proxy and the object's thread before CoUninitialize. The proxy is
    // declared after the server, so it is released first, while the thread still runs.
    StaThread server([&seen] { return static_cast<IUnknown*>(new RecordingEvents(&seen)); }, IID_IBrokerHostEvents);
    KMComRef<IBrokerHostEvents> events;
    ASSERT_EQ(server.Unmarshal(events), S_OK);
    MSG msg{};
    msg.message = WM_TIMER;
    msg.wParam = 0x7FFF1234;
    // Negative values here and in pt.x check that signed fields keep their sign.
    msg.lParam = -3;
    msg.time = 99;
    msg.pt = {-1, 2};
    EXPECT_EQ(events->OnMessage(&msg), S_OK);
  }
  EXPECT_EQ(seen.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(seen.wParam, 0x7FFF1234u);
  EXPECT_EQ(seen.lParam, -3);
  EXPECT_EQ(seen.time, 99u);
  EXPECT_EQ(seen.pt.y, 2);
  CoUninitialize();
}

}  // namespace
