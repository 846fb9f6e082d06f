// EventFlag: its event follows Set, the handle stays the flag's, a flag whose event cannot be
// made is not handed out, and a failing Set is reported (through the seam that makes events).
#include <gtest/gtest.h>

#include "helper_objects/EventFlag.h"
#include "tests/helper_objects/ScriptCall.h"

namespace {

using helper_objects::CreateEventFlag;
using helper_objects::SetEventMakerForTests;
using orvn::test::ScriptOuts;

// 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a call that returned S_OK without
// writing its output would fail either comparison.
VARIANT_BOOL IsSet(IEventFlag* flag) {
  VARIANT_BOOL set = 7;
  EXPECT_EQ(S_OK, flag->IsSet(&set));
  return set;
}

TEST(EventFlagTest, SetAndResetShowInIsSetAndOnTheHandle) {
  IEventFlag* flag = nullptr;
  ASSERT_EQ(S_OK, CreateEventFlag(FALSE, &flag));
  EXPECT_EQ(VARIANT_FALSE, IsSet(flag));
  EXPECT_EQ(S_OK, flag->Set(VARIANT_TRUE));
  EXPECT_EQ(VARIANT_TRUE, IsSet(flag));
  // The flag lends its handle as a number and goes on owning it. The test must not close it.
  ULONG_PTR handle = 0;
  EXPECT_EQ(S_OK, flag->Handle(&handle));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0));  // manual reset: stays set
  EXPECT_EQ(VARIANT_TRUE, IsSet(flag));
  // 1 is true without being VARIANT_TRUE, which is -1; Set has to accept it too.
  EXPECT_EQ(S_OK, flag->Set(static_cast<VARIANT_BOOL>(0x10000 >> 16)));  // low 16 bits 1
  EXPECT_EQ(S_OK, flag->Set(VARIANT_FALSE));
  EXPECT_EQ(VARIANT_FALSE, IsSet(flag));
  EXPECT_EQ(E_POINTER, flag->IsSet(nullptr));
  EXPECT_EQ(E_POINTER, flag->Handle(nullptr));
  // A count of 0 shows that the test held the only reference, so the flag and its event end here.
  // Nothing that opens a handle may come between this and the next wait, as the system could give
  // the same number out again.
  EXPECT_EQ(0u, flag->Release());
  EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(reinterpret_cast<HANDLE>(handle), 0));  // closed with the flag
  IEventFlag* setFlag = nullptr;
  ASSERT_EQ(S_OK, CreateEventFlag(TRUE, &setFlag));
  EXPECT_EQ(VARIANT_TRUE, IsSet(setFlag));
  setFlag->Release();
}

// The last error has to be set here, since CreateEventFlag is expected to turn it into its own
// result.
HANDLE NoEvent(BOOL) {
  SetLastError(ERROR_NO_SYSTEM_RESOURCES);
  return nullptr;
}

// A handle that is not an event: SetEvent and ResetEvent fail on it.
HANDLE NotAnEvent(BOOL) { return CreateSemaphoreW(nullptr, 0, 1, nullptr); }

TEST(EventFlagTest, AFlagWithoutItsEventIsNotHandedOut) {
  SetEventMakerForTests(NoEvent);
  // A pointer that is not null, so the check for null below proves that the failing call cleared
  // its output.
  IEventFlag* flag = reinterpret_cast<IEventFlag*>(1);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NO_SYSTEM_RESOURCES), CreateEventFlag(FALSE, &flag));
  EXPECT_EQ(nullptr, flag);
  // Null brings back the usual maker. The checks above are EXPECTs so that this line is reached
  // even when they fail; otherwise later tests would get no events.
  SetEventMakerForTests(nullptr);
}

TEST(EventFlagTest, AFailingSetIsReported) {
  SetEventMakerForTests(NotAnEvent);
  IEventFlag* flag = nullptr;
  const HRESULT made = CreateEventFlag(FALSE, &flag);
  // Put back before the ASSERT, which would return with the replacement still in place.
  SetEventMakerForTests(nullptr);
  ASSERT_EQ(S_OK, made);
  // SetEvent refuses a semaphore's handle, and the failure must come back as an HRESULT made from
  // a Win32 error. Clearing takes the other path, through ResetEvent, and is checked separately.
  const HRESULT set = flag->Set(VARIANT_TRUE);
  EXPECT_TRUE(FAILED(set)) << std::hex << set;
  EXPECT_EQ(HRESULT_FACILITY(set), FACILITY_WIN32);
  EXPECT_TRUE(FAILED(flag->Set(VARIANT_FALSE)));
  flag->Release();
}

TEST(EventFlagTest, ScriptCallsMatchVtableCalls) {
  // The table holds a maker of flags, a function that puts a flag's state into words, and rows
  // that set a script call beside the vtable call it must match. The last row passes the number 0
  // where Set takes a Boolean, so the call has to convert it.
  const orvn::test::ScriptTable<IEventFlag> table{
      [] {
        IEventFlag* flag = nullptr;
        CreateEventFlag(FALSE, &flag);
        return flag;
      },
      [](IEventFlag* f) {
        VARIANT_BOOL set = VARIANT_FALSE;
        f->IsSet(&set);
        return std::string(set ? "set" : "clear");
      },
      {
          {"IsSet", L"IsSet", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
           [](IEventFlag* f, ScriptOuts& o) { return f->IsSet(&o.Bool()); }},
          {"Set", L"Set", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Bool(true); },
           [](IEventFlag* f, ScriptOuts&) { return f->Set(VARIANT_TRUE); }},
          {"Set from a number", L"Set", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(0); },
           [](IEventFlag* f, ScriptOuts&) { return f->Set(VARIANT_FALSE); }},
      }};
  orvn::test::RunScriptTable(table);
}

TEST(EventFlagTest, AScriptReadsTheHandle) {
  IEventFlag* flag = nullptr;
  ASSERT_EQ(S_OK, CreateEventFlag(FALSE, &flag));
  ULONG_PTR handle = 0;
  ASSERT_EQ(S_OK, flag->Handle(&handle));
  IDispatch* dispatch = nullptr;
  // QueryInterface adds a reference, so both pointers are released at the end.
  ASSERT_EQ(S_OK, flag->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
  ScriptOuts outs;
  InvokeArgs args;
  EXPECT_EQ(S_OK, orvn::test::ScriptInvoke(dispatch, L"Handle", DISPATCH_METHOD, args, outs));
  ScriptOuts expected;
  // The expected output is built from the handle that the vtable call gave, and the two are
  // compared in their described form.
  expected.Pointer() = handle;
  EXPECT_EQ(expected.Describe(), outs.Describe());
  dispatch->Release();
  flag->Release();
}

}  // namespace
