/*
 * Drives the host object and its class factory directly inside the test process, against a module
 * that counts its locks. The fixture stands in for the singleton factory by holding one reference,
 * so the lock tests measure what further references add. Messages reach the object through the
 * module's hooks or a direct call, and it passes them on to the advised sinks. The module has to
 * outlive the object, whose destruction takes its hook out again.
 */
#include "broker_host/GenericProcessHostImpl.h"

#include <gtest/gtest.h>
#include <olectl.h>

#include "broker_host/HostModule.h"
#include "broker_host/LocalServerRegistration.h"
#include "testbeds/broker_client/BrokerClient.h"
#include "tests/broker_host/RegistryProbe.h"

namespace {

using broker_client::EventSink;

// Counts the module locks instead of taking them.
class CountingModule final : public BrokerHostModule {
 public:
  CountingModule() : BrokerHostModule(nullptr) {}
  LONG Lock() override { return ++locks; }
  LONG Unlock() override { return --locks; }
  // Locks held at the moment; back at 0 once no reference beyond the factory's is left.
  LONG locks = 0;
};

class Sink final : public EventSink<IBrokerHostEvents, IID_IBrokerHostEvents> {
 public:
  // The fixed answer lets a test choose whether this sink claims a message: S_OK does, while
  // E_FAIL and S_FALSE do not.
  explicit Sink(HRESULT result) : result_(result) {}
  HRESULT STDMETHODCALLTYPE OnMessage(MSG* msg) override {
    ++calls;
    last = msg->message;
    return result_;
  }
  int calls = 0;
  UINT last = 0;

 private:
  HRESULT result_;
};

// An object without IBrokerHostEvents.
class Stranger final : public EventSink<IDispatch, IID_IDispatch> {
 public:
  // These stubs only make the class instantiable; what the test needs is that a query for the
  // events interface fails.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
};

class HostObject : public ::testing::Test {
 protected:
  void SetUp() override {
    GenericProcessHostImpl* made = nullptr;
    ASSERT_EQ(GenericProcessHostImpl::Create(&made), S_OK);
    made->AddRef();  // as the singleton factory does: count 1
    factoryRef_ = KMComRef<IBrokerHost>::Adopt(made);
    host_ = made;
  }
  void TearDown() override {
    // The tests' own references are locals and already gone, so this is the last release and
    // destroys the object.
    factoryRef_.Reset();
    EXPECT_TRUE(module_.Hooks().Empty());  // destruction removed the loop hook
  }

  // Uses EXPECT because gtest's fatal assertions work only in functions that return void.
  KMComRef<IConnectionPoint> Point() {
    KMComRef<IConnectionPointContainer> container;
    EXPECT_EQ(factoryRef_.As(IID_IConnectionPointContainer, container), S_OK);
    KMComRef<IConnectionPoint> point;
    EXPECT_EQ(container->FindConnectionPoint(IID_IBrokerHostEvents, point.Receive()), S_OK);
    return point;
  }

  // Exists before SetUp creates the host object and is still alive when TearDown destroys it.
  CountingModule module_;
  KMComRef<IBrokerHost> factoryRef_;
  // Not counted: valid only while factoryRef_ holds the object.
  GenericProcessHostImpl* host_ = nullptr;
};

TEST_F(HostObject, ModuleIsLockedOnlyBeyondTheFactorysReference) {
  EXPECT_EQ(module_.locks, 0);
  // Takes the count from 1 to 2, which locks the module. The next reference makes it 3 without
  // another lock, and only the step from 2 back to 1 unlocks.
  KMComRef<IBrokerHost> client = KMComRef<IBrokerHost>::Share(factoryRef_.Get());
  EXPECT_EQ(module_.locks, 1);
  KMComRef<IBrokerHost> second = client;
  EXPECT_EQ(module_.locks, 1);
  second.Reset();
  EXPECT_EQ(module_.locks, 1);
  client.Reset();
  EXPECT_EQ(module_.locks, 0);
}

TEST_F(HostObject, Interfaces) {
  KMComRef<IUnknown> unknown;
  ASSERT_EQ(factoryRef_.As(IID_IUnknown, unknown), S_OK);
  // COM identity: a query for IUnknown has to give the same pointer every time, as clients compare
  // these to tell objects apart.
  EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(factoryRef_.Get()));
  KMComRef<IConnectionPointContainer> container;
  EXPECT_EQ(factoryRef_.As(IID_IConnectionPointContainer, container), S_OK);
  // The connection point is a separate object, reached through the container and not by a query on
  // the host.
  KMComRef<IConnectionPoint> notHere;
  EXPECT_EQ(factoryRef_.As(IID_IConnectionPoint, notHere), E_NOINTERFACE);
  EXPECT_EQ(factoryRef_->QueryInterface(IID_IBrokerHost, nullptr), E_POINTER);
  EXPECT_EQ(factoryRef_->Ping(), S_OK);
}

TEST_F(HostObject, ConnectionPointOfTheHostsEvents) {
  KMComRef<IConnectionPointContainer> container;
  ASSERT_EQ(factoryRef_.As(IID_IConnectionPointContainer, container), S_OK);
  KMComRef<IConnectionPoint> wrong;
  EXPECT_EQ(container->FindConnectionPoint(IID_IBrokerHost, wrong.Receive()), CONNECT_E_NOCONNECTION);

  KMComRef<IConnectionPoint> point = Point();
  IID iid{};
  EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, IID_IBrokerHostEvents);
  KMComRef<IConnectionPointContainer> back;
  ASSERT_EQ(point->GetConnectionPointContainer(back.Receive()), S_OK);
  EXPECT_EQ(back.Get(), container.Get());
  KMComRef<IUnknown> pointIdentity;
  ASSERT_EQ(point.As(IID_IUnknown, pointIdentity), S_OK);
  EXPECT_EQ(pointIdentity.Get(), static_cast<IUnknown*>(point.Get()));  // an identity of its own

  KMComRef<IEnumConnectionPoints> points;
  ASSERT_EQ(container->EnumConnectionPoints(points.Receive()), S_OK);
  IConnectionPoint* listed[2] = {};
  ULONG fetched = 0;
  // Asks for two where one exists, so the answer is S_FALSE with one fetched. The returned pointer
  // carries a reference, which is released by hand below.
  EXPECT_EQ(points->Next(2, listed, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(listed[0], point.Get());
  listed[0]->Release();
}

TEST_F(HostObject, AdviseRules) {
  KMComRef<IConnectionPoint> point = Point();
  auto stranger = KMComRef<Stranger>::Adopt(new Stranger());
  DWORD cookie = 99;
  EXPECT_EQ(point->Advise(stranger.Get(), &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(point->Unadvise(12345), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(point->Unadvise(0), CONNECT_E_NOCONNECTION);

  auto a = KMComRef<Sink>::Adopt(new Sink(S_OK));
  auto b = KMComRef<Sink>::Adopt(new Sink(S_OK));
  DWORD cookieA = 0, cookieB = 0;
  ASSERT_EQ(point->Advise(a.Get(), &cookieA), S_OK);
  ASSERT_EQ(point->Advise(b.Get(), &cookieB), S_OK);
  EXPECT_NE(cookieA, cookieB);

  KMComRef<IEnumConnections> connections;
  ASSERT_EQ(point->EnumConnections(connections.Receive()), S_OK);
  // Room for three, so that a surplus connection would show up in fetched. Each pUnk comes with a
  // reference the caller has to release.
  CONNECTDATA data[3] = {};
  ULONG fetched = 0;
  connections->Next(3, data, &fetched);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(data[0].dwCookie, cookieA);
  EXPECT_EQ(data[1].dwCookie, cookieB);
  for (ULONG i = 0; i < fetched; ++i) data[i].pUnk->Release();

  ASSERT_EQ(point->Unadvise(cookieA), S_OK);
  EXPECT_EQ(point->Unadvise(cookieA), CONNECT_E_NOCONNECTION);
  // A cookie can be handed out again, so a client must forget its own once Unadvise has succeeded.
  DWORD reused = 0;
  ASSERT_EQ(point->Advise(a.Get(), &reused), S_OK);
  EXPECT_EQ(reused, cookieA);  // the freed place is taken again
}

TEST_F(HostObject, LoopMessagesReachEverySink) {
  KMComRef<IConnectionPoint> point = Point();
  auto failing = KMComRef<Sink>::Adopt(new Sink(E_FAIL));
  // S_FALSE is a success code, yet it does not count as handling the message; only S_OK does.
  auto alsoFailing = KMComRef<Sink>::Adopt(new Sink(S_FALSE));
  DWORD c1 = 0, c2 = 0;
  ASSERT_EQ(point->Advise(failing.Get(), &c1), S_OK);
  ASSERT_EQ(point->Advise(alsoFailing.Get(), &c2), S_OK);
  MSG msg{};
  msg.message = WM_USER + 9;
  EXPECT_FALSE(module_.Hooks().Dispatch(&msg));  // nobody answered S_OK
  EXPECT_EQ(failing->calls, 1);
  EXPECT_EQ(alsoFailing->calls, 1);
  EXPECT_EQ(failing->last, static_cast<UINT>(WM_USER + 9));

  EXPECT_FALSE(host_->OnLoopMessage(&msg));
  EXPECT_EQ(failing->calls, 2);  // a failing sink stays advised

  auto handling = KMComRef<Sink>::Adopt(new Sink(S_OK));
  DWORD c3 = 0;
  ASSERT_EQ(point->Advise(handling.Get(), &c3), S_OK);
  // True although two sinks declined. The failing sink is at 3 calls (one through the hooks, two
  // direct), while the new one, advised late, has 1.
  EXPECT_TRUE(host_->OnLoopMessage(&msg));
  EXPECT_EQ(failing->calls, 3);
  EXPECT_EQ(handling->calls, 1);
}

TEST_F(HostObject, CreateObjectChecks) {
  KMComRef<IUnknown> broker;
  // An interface id serves as a class id that no broker has; the out pointer must stay empty.
  EXPECT_EQ(factoryRef_->CreateObject(IID_IBrokerHost, broker.Receive()), E_NOTIMPL);
  EXPECT_FALSE(broker);
  // The class id is a known one, so the null pointer is the only reason to refuse.
  EXPECT_EQ(factoryRef_->CreateObject(CLSID_MapiBroker, nullptr), E_POINTER);
}

TEST_F(HostObject, WatchProcessOncePerObject) {
  EXPECT_EQ(factoryRef_->WatchProcess(0x7FFFFFFC), E_FAIL);  // no such process
  // Our own process never ends while the test runs; the watcher is ended with the object.
  EXPECT_EQ(factoryRef_->WatchProcess(static_cast<LONG>(GetCurrentProcessId())), S_OK);
  // The failed attempt above did not use up the object's single watch, but the successful one did,
  // even for the same process.
  EXPECT_EQ(factoryRef_->WatchProcess(static_cast<LONG>(GetCurrentProcessId())), E_FAIL);
}

TEST_F(HostObject, QuitRemovesTheRegistrationAndEndsTheLoop) {
  GUID id;
  CoCreateGuid(&id);
  // Quit is not given this id: it must remove the registration made here by itself, from both
  // registry views.
  ASSERT_TRUE(broker_host::RegisterLocalServer(id));
  ASSERT_TRUE(registry_probe::LocalServer(id, KEY_WOW64_64KEY).has_value());
  EXPECT_EQ(factoryRef_->Quit(), S_OK);
  EXPECT_FALSE(registry_probe::LocalServer(id, KEY_WOW64_64KEY).has_value());
  EXPECT_FALSE(registry_probe::LocalServer(id, KEY_WOW64_32KEY).has_value());
  MSG msg{};
  // Takes WM_QUIT out of the queue, as it would otherwise end the next message loop on this
  // thread. It belongs to the thread, so its window is null.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, nullptr);
}

TEST(HostClassObject, OneObjectForEveryCreation) {
  CountingModule module;
  KMComRef<IUnknown> classObject;
  ASSERT_EQ(GetHostClassObject(classObject.Receive()), S_OK);
  KMComRef<IClassFactory> factory;
  ASSERT_EQ(classObject.As(IID_IClassFactory, factory), S_OK);
  KMComRef<IUnknown> outer;
  ASSERT_EQ(factory.As(IID_IUnknown, outer), S_OK);
  KMComRef<IUnknown> aggregated;
  EXPECT_EQ(factory->CreateInstance(outer.Get(), IID_IUnknown, aggregated.ReceiveVoid()), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IBrokerHost, nullptr), E_POINTER);

  KMComRef<IBrokerHost> first, second;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBrokerHost, first.ReceiveVoid()), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBrokerHost, second.ReceiveVoid()), S_OK);
  EXPECT_EQ(first.Get(), second.Get());
  // Both creations returned the same object, and only its first reference beyond the factory's
  // took a lock.
  EXPECT_EQ(module.locks, 1);
  first.Reset();
  second.Reset();
  EXPECT_EQ(module.locks, 0);  // only the factory's reference is left
  // The cached object survives its clients, so it has to be released while the local module, which
  // holds its hook, still exists.
  ReleaseCachedHostObject();
  EXPECT_TRUE(module.Hooks().Empty());
}

}  // namespace
