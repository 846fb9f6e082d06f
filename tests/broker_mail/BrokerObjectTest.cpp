// The mail broker object itself, without a host: creation, interfaces, missing out-pointers.
#include <gtest/gtest.h>

#include "broker_host/mail/CMAPI_BrokerObject.h"
#include "broker_host/mail/MapiBrokerFactory.h"

namespace {

using namespace broker_host;

TEST(MapiBrokerObject, CreatedWithTheRequestedInterfaceOnly) {
  EXPECT_EQ(E_POINTER, CreateMapiBrokerObject(nullptr, IID_IUnknown, nullptr));
  // A non-null start value shows that the failed call itself writes null.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, CreateMapiBrokerObject(nullptr, IID_IDispatch, &object));
  EXPECT_EQ(nullptr, object);

  IUnknown* unknown = nullptr;
  ASSERT_EQ(S_OK, CreateMapiBrokerObject(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown)));
  IMAPI_BrokerObject* broker = nullptr;
  ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IMAPI_BrokerObject, reinterpret_cast<void**>(&broker)));
  // COM identity: asking any interface for IUnknown must give the same pointer each time.
  IUnknown* again = nullptr;
  ASSERT_EQ(S_OK, broker->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)));
  EXPECT_EQ(unknown, again);
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, broker->QueryInterface(IID_IClassFactory, &none));
  EXPECT_EQ(nullptr, none);
  EXPECT_EQ(E_POINTER, broker->QueryInterface(IID_IUnknown, nullptr));
  again->Release();
  broker->Release();
  // Creation and two successful queries made three references. Two are gone by now, so zero here
  // also shows that the failed queries kept none.
  EXPECT_EQ(0u, unknown->Release());
}

TEST(MapiBrokerObject, WithoutALibraryNothingIsAvailableAndNothingIsCalled) {
  IMAPI_BrokerObject* broker = nullptr;
  ASSERT_EQ(S_OK, CreateMapiBrokerObject(nullptr, IID_IMAPI_BrokerObject, reinterpret_cast<void**>(&broker)));
  // Starts at -1 so that the 0 below must have been written by the call. A null name is answered
  // like an unknown one, with S_OK and 0.
  LONG available = -1;
  char name[] = "MAPISendMailW";
  EXPECT_EQ(S_OK, broker->IsFunctionAvailable(name, &available));
  EXPECT_EQ(0, available);
  EXPECT_EQ(S_OK, broker->IsFunctionAvailable(nullptr, &available));
  EXPECT_EQ(0, available);
  EXPECT_EQ(E_POINTER, broker->IsFunctionAvailable(name, nullptr));

  LONG rc = -1;
  // The session is cleared from 5 to 0 even though no logon function is bound.
  ULONG_PTR session = 5;
  char empty[] = "";
  EXPECT_EQ(kMapiFunctionNotBound, broker->MAPILogon(0, empty, empty, 0, 0, &session, &rc));
  EXPECT_EQ(0u, session);
  EXPECT_EQ(kMapiFunctionNotBound, broker->MAPISendDocuments(0, empty, empty, empty, 0, &rc));
  EXPECT_EQ(kMapiFunctionNotBound, broker->MAPIInitialize(nullptr));
  // A missing out-pointer is reported as E_POINTER even with no library bound, so that check comes
  // before the one for a bound function.
  EXPECT_EQ(E_POINTER, broker->MAPILogoff(0, 0, 0, 0, nullptr));
  EXPECT_EQ(E_POINTER, broker->MAPILogon(0, empty, empty, 0, 0, nullptr, &rc));
  LONG count = 0;
  EXPECT_EQ(E_POINTER, broker->MAPIAddress(0, 0, empty, 0, empty, 0, nullptr, 0, 0, &count, nullptr, &rc));
  // The methods run from 0 to 6, so 7 is the first number outside them.
  EXPECT_EQ(E_FAIL, broker->LoadLibrary(7));
  broker->Release();
}

}  // namespace
