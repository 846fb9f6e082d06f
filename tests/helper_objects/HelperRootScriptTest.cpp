// Every method of the helper root as a script calls it (through IDispatch, with the type
// library this program embeds) against the same call through the vtable.
#include <gtest/gtest.h>

#include <objbase.h>

#include <string>

#include "helper_objects/HelperRoot.h"
#include "kmrt/KMUnique.h"
#include "tests/helper_objects/HostStoreTemplate.h"
#include "tests/helper_objects/RecordingObjects.h"
#include "tests/helper_objects/ScriptCall.h"
#include "tests/support/ComApartment.h"
#include "tests/support/RecordedShell.h"

namespace {

using orvn::test::kHostStoreTemplate;
using orvn::test::RecordingProgress;
using orvn::test::ScriptOuts;
using orvn::test::ScriptRow;
using orvn::test::ScriptTable;

// Builds a table whose rows each pair a lambda that fills script arguments with one that makes the
// same call directly, along with the HRESULT to expect, and hands it to RunScriptTable. The
// objects the rows need come from In(), which makes them on first use and keeps them, so the raw
// pointers captured by the lambdas stay valid. Both lambdas of a row take their output slots from
// a ScriptOuts. Rows that work on the host object change its inputs and outputs, so the table
// order matters. The second test skips the table and calls Invoke itself, since the methods it
// covers must be refused before they run.
IHelperRoot* Root() { return helper_objects::GetHelperRoot(); }

// Objects the calls take, made once.
struct Inputs {
  // The order of the calls matters: EncryptBstr needs the key, and the host object needs its
  // store. templateText and text are ready because member initializers run before this body.
  Inputs() {
    // The count of 16 takes in the sixteen characters and leaves out the literal's terminating
    // NUL. The const_cast only satisfies a parameter that is not declared const.
    Root()->CreateMemBlockFrom(const_cast<char*>("0123456789abcdef"), 16, key.Receive());
    Root()->CreateStringValue(text.Get(), value.Receive());
    Root()->CreateStringSet(set.Receive());
    // Encrypts under the same key the DecryptBstr row passes, so that row has matching input for
    // both of its calls.
    Root()->EncryptBstr(key.Get(), text.Get(), cipherText.Receive());
    // The null root id picks the same root as "host", which has the members Size, Input and
    // Output. The "other" root has only Name and Output.
    Root()->CreateContainerFromXml(templateText.Get(), orvn::test::kHostStoreTemplateBytes, nullptr,
                                   hostStore.Receive());
    // Loads the template once; the CreateContainerFromTemplate row then makes a store from this
    // one object through each route.
    Root()->LoadTemplateXml(templateText.Get(), orvn::test::kHostStoreTemplateBytes, templ.Receive());
    // Replaces the placeholder built on a null store, which was needed because hostStore is still
    // empty while the members are being initialized.
    host = orvn::test::HostObject(hostStore.Get());
  }
  // A real BSTR, allocated with its length in front, because CreateContainerFromXml and
  // LoadTemplateXml refuse a byte count larger than the text's own.
  KMUniqueBstr templateText{SysAllocString(kHostStoreTemplate)};
  KMUniqueBstr text{SysAllocString(L"plain text")};
  KMComRef<IMemBlock> key;
  KMComRef<IStringValue> value;
  KMComRef<IStringSet> set;
  // May hold NUL characters, so its length must come from SysStringLen and not from a search for
  // the terminator.
  KMUniqueBstr cipherText;
  // Held by value and lent to the rows by address, which works because the Inputs object is never
  // destroyed.
  RecordingProgress parent;
  KMComRef<ICabStore> hostStore;
  KMComRef<ICabTemplateBase> templ;
  orvn::test::HostObject host{nullptr};
};

// A new stream holding the template text.
KMComRef<IStream> TemplateStream() {
  // Each call makes a new stream because reading moves a stream's position: one stream shared by
  // the script call and the direct call would already be at its end for the second.
  KMComRef<IStream> stream;
  // A null handle makes the stream allocate its own memory, and TRUE makes it free that memory on
  // the last release, so the caller has only the reference to look after.
  CreateStreamOnHGlobal(nullptr, TRUE, stream.Receive());
  ULONG written = 0;
  // The size is in bytes, not characters, and leaves out the terminating NUL.
  stream->Write(kHostStoreTemplate, orvn::test::kHostStoreTemplateBytes, &written);
  const LARGE_INTEGER start = {};
  // Writing leaves the position at the end of the data. Without this seek a reader would get zero
  // bytes and the template would not load.
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  return stream;
}

// The inputs are built on the first call and not at program start, so a test can set up its COM
// apartment before any of these objects is created.
Inputs& In() {
  static Inputs* inputs = new Inputs;  // kept to the end of the process
  return *inputs;
}

// Lends an IUnknown slot of the outputs to a method that returns a more specific interface, so one
// kind of slot serves the creating methods whatever they return.
template <class Interface>
Interface** Out(ScriptOuts& o) {
  // The cast holds because a COM interface starts with the IUnknown methods: a pointer written as
  // Interface* can be read back and released as IUnknown*.
  return reinterpret_cast<Interface**>(&o.Unknown());
}

// Passes a wide literal where the vtable wants a BSTR, with no copy and nothing to free. A literal
// has no length in front of it, so it must not go where SysStringLen or SysStringByteLen is
// applied; the template text and the cipher text are real BSTRs for that reason.
BSTR B(const wchar_t* text) { return const_cast<BSTR>(text); }


using Row = ScriptRow<IHelperRoot>;

// Failure rows sit beside success rows for several methods, usually with one argument changed, so
// the expected HRESULT can be put down to that argument. When adding a row, give both lambdas
// equal values: the script side says Bool(true) where the direct call says VARIANT_TRUE.
TEST(HelperRootScript, EveryMethodAsAScriptCallsIt) {
  // Declared first so that it is destroyed last, after the shell recorder, the template text and
  // the table.
  orvn::test::ComApartment apartment;
  orvn::test::RecordedShell shell;  // the real shell would start programs that never end
  // Must follow the apartment, since the first call creates the COM objects.
  Inputs& in = In();
  // These are borrowed pointers with no added reference. The [=] lambdas copy the pointers
  // themselves, and In() keeps the objects behind them alive.
  IMemBlock* key = in.key.Get();
  IStringValue* value = in.value.Get();
  IStringSet* set = in.set.Get();
  IProgress* parent = &in.parent;
  BSTR cipher = in.cipherText.Get();
  IUnknown* host = &in.host;
  ICabTemplateBase* loaded = in.templ.Get();
  // Stays in scope until the test ends, so the templ pointer taken from it is good for the whole
  // run of the table.
  KMUniqueBstr templateText(SysAllocString(kHostStoreTemplate));
  // Bytes, not characters: a text of 4 characters counts as 8 with the two-byte wchar_t of
  // Windows. The result equals the BSTR's own byte length, the largest count the methods accept;
  // one more gives E_INVALIDARG.
  const LONG templateBytes = static_cast<LONG>(wcslen(kHostStoreTemplate) * sizeof(wchar_t));
  BSTR templ = templateText.Get();

  // A row holds a label, the member name, the kind of invoke, the expected HRESULT, the argument
  // filler and the direct call. The host rows depend on their order. GetInputCount gives S_FALSE
  // and GetInput gives "not found" while the host is empty. The AddInput row then adds the set
  // once through each route, before GetInput asks for index 1. The clearing rows come after the
  // reads, so moving or dropping one of these rows changes what its neighbours see.
  const ScriptTable<IHelperRoot> table{
      [] { return Root(); },
      [](IHelperRoot*) { return std::string("static"); },
      {
          Row{"Nop", L"Nop", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
              [](IHelperRoot* r, ScriptOuts&) { return r->Nop(); }},
          Row{"CreateContainer", L"CreateContainer", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
              [](IHelperRoot* r, ScriptOuts& o) { return r->CreateContainer(Out<ICabStore>(o)); }},
          Row{"CreateMemBlock", L"CreateMemBlock", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(8); },
              [](IHelperRoot* r, ScriptOuts& o) { return r->CreateMemBlock(8, Out<IMemBlock>(o)); }},
          Row{"CreateBitSet", L"CreateBitSet", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(10); },
              [](IHelperRoot* r, ScriptOuts& o) { return r->CreateBitSet(10, Out<IBitSet>(o)); }},
          Row{"CreateBitSet of no bits", L"CreateBitSet", DISPATCH_METHOD, E_INVALIDARG,
              [](InvokeArgs& a, ScriptOuts&) { a.Long(0); },
              [](IHelperRoot* r, ScriptOuts& o) { return r->CreateBitSet(0, Out<IBitSet>(o)); }},
          Row{"CreateColor", L"CreateColor", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(-3); },
              [](IHelperRoot* r, ScriptOuts& o) { return r->CreateColor(-3, Out<IColorValue>(o)); }},
          Row{"CreateDispatchArray", L"CreateDispatchArray", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
              [](IHelperRoot* r, ScriptOuts& o) { return r->CreateDispatchArray(Out<IDispatchArray>(o)); }},
          Row{"CreateUnknownArray", L"CreateUnknownArray", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
              [](IHelperRoot* r, ScriptOuts& o) { return r->CreateUnknownArray(Out<IUnknownArray>(o)); }},
          Row{"CreateStringArray", L"CreateStringArray", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
              [](IHelperRoot* r, ScriptOuts& o) { return r->CreateStringArray(Out<IStringArray>(o)); }},
          Row{"CreateStringSet", L"CreateStringSet", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
              [](IHelperRoot* r, ScriptOuts& o) { return r->CreateStringSet(Out<IStringSet>(o)); }},
          Row{"CreateIntArray", L"CreateIntArray", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
              [](IHelperRoot* r, ScriptOuts& o) { return r->CreateIntArray(Out<IIntArray>(o)); }},
          Row{"CreateDoubleArray", L"CreateDoubleArray", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
              [](IHelperRoot* r, ScriptOuts& o) { return r->CreateDoubleArray(Out<IDoubleArray>(o)); }},
          Row{"CreatePageRange", L"CreatePageRange", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
              [](IHelperRoot* r, ScriptOuts& o) { return r->CreatePageRange(Out<IPageRange>(o)); }},
          Row{"CreateUndoHistory", L"CreateUndoHistory", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
              [](IHelperRoot* r, ScriptOuts& o) { return r->CreateUndoHistory(Out<IUndoHistory>(o)); }},
          Row{"CreateEventFlag", L"CreateEventFlag", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
              [](IHelperRoot* r, ScriptOuts& o) { return r->CreateEventFlag(Out<IEventFlag>(o)); }},
          Row{"CreateStringValue", L"CreateStringValue", DISPATCH_METHOD, S_OK,
              [](InvokeArgs& a, ScriptOuts&) { a.Text(L"abc"); },
              [](IHelperRoot* r, ScriptOuts& o) { return r->CreateStringValue(B(L"abc"), Out<IStringValue>(o)); }},
          Row{"CreateSubProgressSimple", L"CreateSubProgressSimple", DISPATCH_METHOD, S_OK,
              [=](InvokeArgs& a, ScriptOuts&) { a.Unknown(parent).Double(0.5); },
              [=](IHelperRoot* r, ScriptOuts& o) { return r->CreateSubProgressSimple(parent, 0.5, Out<IProgress>(o)); }},
          Row{"CreateSubProgress", L"CreateSubProgress", DISPATCH_METHOD, S_OK,
              [=](InvokeArgs& a, ScriptOuts&) { a.Unknown(parent).Double(0.5).Long(-1).Long(0); },
              [=](IHelperRoot* r, ScriptOuts& o) { return r->CreateSubProgress(parent, 0.5, -1, 0, Out<IProgress>(o)); }},
          Row{"CreateSubProgress without a parent", L"CreateSubProgress", DISPATCH_METHOD, E_INVALIDARG,
              [](InvokeArgs& a, ScriptOuts&) { a.Unknown(nullptr).Double(0.5).Long(-1).Long(0); },
              [](IHelperRoot* r, ScriptOuts& o) { return r->CreateSubProgress(nullptr, 0.5, -1, 0, Out<IProgress>(o)); }},
          Row{"CreateOptionTable", L"CreateOptionTable", DISPATCH_METHOD, S_OK,
              [](InvokeArgs& a, ScriptOuts&) { a.Text(L"a|b").Long(0).Long(9).Long(0).Text(L"").Bool(false); },
              [](IHelperRoot* r, ScriptOuts& o) {
                // These are the six inputs of the script side in the same order, with
                // VARIANT_FALSE for Bool(false).
                return r->CreateOptionTable(B(L"a|b"), 0, 9, 0, B(L""), VARIANT_FALSE, Out<IOptionTable>(o));
              }},
          Row{"CreateOptionIdTable without a resolver", L"CreateOptionIdTable", DISPATCH_METHOD, E_NOTIMPL,
              [](InvokeArgs& a, ScriptOuts&) { a.Text(L"a|b").Long(0).Long(9).Long(0).Text(L"").Bool(false); },
              [](IHelperRoot* r, ScriptOuts& o) {
                // The inputs match those of the CreateOptionTable row, which succeeds, so
                // E_NOTIMPL does not come from a malformed argument.
                return r->CreateOptionIdTable(B(L"a|b"), 0, 9, 0, B(L""), VARIANT_FALSE, Out<IOptionIdTable>(o));
              }},
          Row{"SplitText", L"SplitText", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Text(L"a \"b c\""); },
              [](IHelperRoot* r, ScriptOuts& o) { return r->SplitText(B(L"a \"b c\""), Out<IStringArray>(o)); }},
          Row{"SplitText of nothing", L"SplitText", DISPATCH_METHOD, S_FALSE, [](InvokeArgs& a, ScriptOuts&) { a.Text(L""); },
              [](IHelperRoot* r, ScriptOuts& o) { return r->SplitText(B(L""), Out<IStringArray>(o)); }},
          Row{"GetErrorText", L"GetErrorText", DISPATCH_METHOD, S_OK,
              [](InvokeArgs& a, ScriptOuts&) { a.Long(E_INVALIDARG).Long(1); },
              [](IHelperRoot* r, ScriptOuts& o) { return r->GetErrorText(E_INVALIDARG, 1, &o.Text()); }},
          Row{"IsCancelledResult", L"IsCancelledResult", DISPATCH_METHOD, S_OK,
              [](InvokeArgs& a, ScriptOuts&) { a.Long(LONG(0x800704C7)); },
              [](IHelperRoot* r, ScriptOuts& o) { return r->IsCancelledResult(LONG(0x800704C7), &o.Bool()); }},
          Row{"IsInvalidArgResult", L"IsInvalidArgResult", DISPATCH_METHOD, S_OK,
              [](InvokeArgs& a, ScriptOuts&) { a.Long(E_INVALIDARG); },
              [](IHelperRoot* r, ScriptOuts& o) { return r->IsInvalidArgResult(E_INVALIDARG, &o.Bool()); }},
          Row{"IsNotImplResult", L"IsNotImplResult", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Long(0); },
              [](IHelperRoot* r, ScriptOuts& o) { return r->IsNotImplResult(0, &o.Bool()); }},
          Row{"GetPaperDims", L"GetPaperDims", DISPATCH_METHOD, S_OK,
              [](InvokeArgs& a, ScriptOuts& o) {
                // Slots are taken in separate statements because C++ does not fix the order in
                // which the arguments of one call are evaluated. Taken inline, width and height
                // could swap slots between the two routes.
                LONG& group = o.Long();
                double& width = o.Double();
                // The Ref arguments pass the slots' addresses, so the method writes straight into
                // them. The height slot can be taken inline because the width slot is already
                // taken.
                a.Long(12).LongRef(&group).DoubleRef(&width).DoubleRef(&o.Double());
              },
              [](IHelperRoot* r, ScriptOuts& o) {
                // The same order as on the script side: group, width, then height, so that equal
                // slots hold equal quantities.
                LONG& group = o.Long();
                double& width = o.Double();
                return r->GetPaperDims(12, &group, &width, &o.Double());
              }},
          Row{"GetPaperSize", L"GetPaperSize", DISPATCH_METHOD, S_OK,
              [](InvokeArgs& a, ScriptOuts& o) {
                LONG& group = o.Long();
                double& width = o.Double();
                double& height = o.Double();
                // The text slot needs no named reference: it is the only text output, so there is
                // no order to keep.
                a.Long(50).LongRef(&group).DoubleRef(&width).DoubleRef(&height).TextRef(&o.Text());
              },
              [](IHelperRoot* r, ScriptOuts& o) {
                LONG& group = o.Long();
                double& width = o.Double();
                double& height = o.Double();
                return r->GetPaperSize(50, &group, &width, &height, &o.Text());
              }},
          Row{"GetPaperSize of an unknown id", L"GetPaperSize", DISPATCH_METHOD, E_INVALIDARG,
              [](InvokeArgs& a, ScriptOuts& o) {
                // Id 51 fails where 50 in the row above succeeds. The output slots are still
                // supplied, so the id is the only difference between the two calls.
                LONG& group = o.Long();
                double& width = o.Double();
                double& height = o.Double();
                a.Long(51).LongRef(&group).DoubleRef(&width).DoubleRef(&height).TextRef(&o.Text());
              },
              [](IHelperRoot* r, ScriptOuts& o) {
                LONG& group = o.Long();
                double& width = o.Double();
                double& height = o.Double();
                return r->GetPaperSize(51, &group, &width, &height, &o.Text());
              }},
          Row{"GetDefaultPaperSize", L"GetDefaultPaperSize", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
              [](IHelperRoot* r, ScriptOuts& o) { return r->GetDefaultPaperSize(&o.Long()); }},
          Row{"GetLog", L"GetLog", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
              [](IHelperRoot* r, ScriptOuts& o) { return r->GetLog(Out<ILogHub>(o)); }},
          Row{"GetMath", L"GetMath", DISPATCH_METHOD, S_OK, [](InvokeArgs&, ScriptOuts&) {},
              [](IHelperRoot* r, ScriptOuts& o) { return r->GetMath(Out<IGeometryMath>(o)); }},
          Row{"CreateContainerFromXml", L"CreateContainerFromXml", DISPATCH_METHOD, S_OK,
              [=](InvokeArgs& a, ScriptOuts&) { a.Text(kHostStoreTemplate).Long(templateBytes).Text(L""); },
              [=](IHelperRoot* r, ScriptOuts& o) {
                // The empty root id selects the same root as a null one or "host".
                return r->CreateContainerFromXml(templ, templateBytes, B(L""), Out<ICabStore>(o));
              }},
          Row{"CreateContainerFromXml of no text", L"CreateContainerFromXml", DISPATCH_METHOD, E_INVALIDARG,
              [=](InvokeArgs& a, ScriptOuts&) { a.Text(kHostStoreTemplate).Long(0).Text(L""); },
              [=](IHelperRoot* r, ScriptOuts& o) { return r->CreateContainerFromXml(templ, 0, B(L""), Out<ICabStore>(o)); }},
          Row{"LoadTemplateXml", L"LoadTemplateXml", DISPATCH_METHOD, S_OK,
              [=](InvokeArgs& a, ScriptOuts&) { a.Text(kHostStoreTemplate).Long(templateBytes); },
              [=](IHelperRoot* r, ScriptOuts& o) {
                // No root id is given here; the choice is made later, when a store is created from
                // the template.
                return r->LoadTemplateXml(templ, templateBytes, Out<ICabTemplateBase>(o));
              }},
          Row{"LoadTemplate of no source", L"LoadTemplate", DISPATCH_METHOD, E_INVALIDARG,
              [](InvokeArgs& a, ScriptOuts&) { a.Unknown(nullptr); },
              [](IHelperRoot* r, ScriptOuts& o) { return r->LoadTemplate(nullptr, Out<ICabTemplateBase>(o)); }},
          Row{"CreateContainerFromSource of no source", L"CreateContainerFromSource", DISPATCH_METHOD, E_INVALIDARG,
              [](InvokeArgs& a, ScriptOuts&) { a.Unknown(nullptr).Text(L""); },
              [](IHelperRoot* r, ScriptOuts& o) {
                // An empty root id is accepted elsewhere, which leaves the null source as the
                // reason for E_INVALIDARG.
                return r->CreateContainerFromSource(nullptr, B(L""), Out<ICabStore>(o));
              }},
          Row{"CreateContainerFromTemplate of another object", L"CreateContainerFromTemplate", DISPATCH_METHOD,
              E_INVALIDARG, [=](InvokeArgs& a, ScriptOuts&) { a.Unknown(set).Text(L""); },
              [=](IHelperRoot* r, ScriptOuts& o) {
                // The set is a live object that is not a template, so this row covers the check of
                // the object's kind, which a null pointer would not reach.
                return r->CreateContainerFromTemplate(set, B(L""), Out<ICabStore>(o));
              }},
          Row{"EncryptString", L"EncryptString", DISPATCH_METHOD, S_OK,
              [=](InvokeArgs& a, ScriptOuts&) { a.Unknown(key).Unknown(value); },
              [=](IHelperRoot* r, ScriptOuts& o) { return r->EncryptString(key, value, Out<IStringValue>(o)); }},
          Row{"DecryptString of plain text", L"DecryptString", DISPATCH_METHOD, S_OK,
              [=](InvokeArgs& a, ScriptOuts&) { a.Unknown(key).Unknown(value); },
              [=](IHelperRoot* r, ScriptOuts& o) { return r->DecryptString(key, value, Out<IStringValue>(o)); }},
          Row{"DecryptBstr", L"DecryptBstr", DISPATCH_METHOD, S_OK,
              [=](InvokeArgs& a, ScriptOuts&) {
                a.Unknown(key);
                a.Text(L"");  // replaced by the cipher text with its NULs
                // Text has already allocated a BSTR for the empty string; it is freed here because
                // the next line overwrites the only pointer to it.
                SysFreeString(a.Last().bstrVal);
                // Copies by count, so NULs inside the cipher text survive; SysAllocString would
                // stop at the first one. It has to be a copy because in.cipherText still owns the
                // original, which the direct call uses.
                a.Last().bstrVal = SysAllocStringLen(cipher, SysStringLen(cipher));
              },
              [=](IHelperRoot* r, ScriptOuts& o) { return r->DecryptBstr(key, cipher, &o.Text()); }},
          Row{"EncryptBstr without a key", L"EncryptBstr", DISPATCH_METHOD, E_INVALIDARG,
              [](InvokeArgs& a, ScriptOuts&) { a.Unknown(nullptr).Text(L"x"); },
              [](IHelperRoot* r, ScriptOuts& o) { return r->EncryptBstr(nullptr, B(L"x"), &o.Text()); }},
          Row{"OpenUrl", L"OpenUrl", DISPATCH_METHOD, S_OK, [](InvokeArgs& a, ScriptOuts&) { a.Text(L"http://x/").Long(0); },
              [](IHelperRoot* r, ScriptOuts&) { return r->OpenUrl(B(L"http://x/"), 0); }},
          Row{"ShowInFolder", L"ShowInFolder", DISPATCH_METHOD, S_OK,
              [=](InvokeArgs& a, ScriptOuts&) { a.Text(L"C:\\windows").Unknown(set).Bool(true); },
              [=](IHelperRoot* r, ScriptOuts&) { return r->ShowInFolder(B(L"C:\\windows"), set, VARIANT_TRUE); }},
          Row{"LoadTemplate", L"LoadTemplate", DISPATCH_METHOD, S_OK,
              [](InvokeArgs& a, ScriptOuts&) { a.Unknown(TemplateStream().Get()); },
              [](IHelperRoot* r, ScriptOuts& o) { return r->LoadTemplate(TemplateStream().Get(), Out<ICabTemplateBase>(o)); }},
          Row{"CreateContainerFromSource", L"CreateContainerFromSource", DISPATCH_METHOD, S_OK,
              [](InvokeArgs& a, ScriptOuts&) { a.Unknown(TemplateStream().Get()).Text(L"other"); },
              [](IHelperRoot* r, ScriptOuts& o) {
                // The temporary stream lives until the end of the full expression, so it outlasts
                // the call that reads it.
                return r->CreateContainerFromSource(TemplateStream().Get(), B(L"other"), Out<ICabStore>(o));
              }},
          Row{"CreateContainerFromTemplate", L"CreateContainerFromTemplate", DISPATCH_METHOD, S_OK,
              [=](InvokeArgs& a, ScriptOuts&) { a.Unknown(loaded).Text(L"host"); },
              [=](IHelperRoot* r, ScriptOuts& o) {
                return r->CreateContainerFromTemplate(loaded, B(L"host"), Out<ICabStore>(o));
              }},
          Row{"GetInputCount", L"GetInputCount", DISPATCH_METHOD, S_FALSE,
              [=](InvokeArgs& a, ScriptOuts&) { a.Unknown(host); },
              [=](IHelperRoot* r, ScriptOuts& o) { return r->GetInputCount(host, &o.Long()); }},
          Row{"GetInput of none", L"GetInput", DISPATCH_METHOD, HRESULT_FROM_WIN32(ERROR_NOT_FOUND),
              [=](InvokeArgs& a, ScriptOuts&) { a.Unknown(host).Long(0); },
              [=](IHelperRoot* r, ScriptOuts& o) { return r->GetInput(host, 0, &o.Unknown()); }},
          Row{"AddInput", L"AddInput", DISPATCH_METHOD, S_OK, [=](InvokeArgs& a, ScriptOuts&) { a.Unknown(host).Unknown(set); },
              [=](IHelperRoot* r, ScriptOuts&) { return r->AddInput(host, set); }},
          Row{"GetInput", L"GetInput", DISPATCH_METHOD, S_OK, [=](InvokeArgs& a, ScriptOuts&) { a.Unknown(host).Long(1); },
              [=](IHelperRoot* r, ScriptOuts& o) { return r->GetInput(host, 1, &o.Unknown()); }},
          Row{"ClearInput", L"ClearInput", DISPATCH_METHOD, S_OK, [=](InvokeArgs& a, ScriptOuts&) { a.Unknown(host); },
              [=](IHelperRoot* r, ScriptOuts&) { return r->ClearInput(host); }},
          Row{"AddOutput", L"AddOutput", DISPATCH_METHOD, S_OK,
              [=](InvokeArgs& a, ScriptOuts&) { a.Unknown(host).Unknown(set); },
              [=](IHelperRoot* r, ScriptOuts&) { return r->AddOutput(host, set); }},
          Row{"GetOutputCount", L"GetOutputCount", DISPATCH_METHOD, S_OK, [=](InvokeArgs& a, ScriptOuts&) { a.Unknown(host); },
              [=](IHelperRoot* r, ScriptOuts& o) { return r->GetOutputCount(host, &o.Long()); }},
          Row{"GetOutput", L"GetOutput", DISPATCH_METHOD, S_OK, [=](InvokeArgs& a, ScriptOuts&) { a.Unknown(host).Long(0); },
              [=](IHelperRoot* r, ScriptOuts& o) { return r->GetOutput(host, 0, &o.Unknown()); }},
          Row{"ClearOutput", L"ClearOutput", DISPATCH_METHOD, S_OK, [=](InvokeArgs& a, ScriptOuts&) { a.Unknown(host); },
              [=](IHelperRoot* r, ScriptOuts&) { return r->ClearOutput(host); }},
          Row{"GetInputCount of no object", L"GetInputCount", DISPATCH_METHOD, E_INVALIDARG,
              [](InvokeArgs& a, ScriptOuts&) { a.Unknown(nullptr); },
              [](IHelperRoot* r, ScriptOuts& o) { return r->GetInputCount(nullptr, &o.Long()); }},
          Row{"GetOutput of no object", L"GetOutput", DISPATCH_METHOD, E_INVALIDARG,
              [](InvokeArgs& a, ScriptOuts&) { a.Unknown(nullptr).Long(0); },
              [](IHelperRoot* r, ScriptOuts& o) { return r->GetOutput(nullptr, 0, &o.Unknown()); }},
          Row{"AddInput of no object", L"AddInput", DISPATCH_METHOD, E_INVALIDARG,
              [=](InvokeArgs& a, ScriptOuts&) { a.Unknown(nullptr).Unknown(set); },
              [=](IHelperRoot* r, ScriptOuts&) { return r->AddInput(nullptr, set); }},
          Row{"ClearOutput of no object", L"ClearOutput", DISPATCH_METHOD, E_INVALIDARG,
              [](InvokeArgs& a, ScriptOuts&) { a.Unknown(nullptr); },
              [](IHelperRoot* r, ScriptOuts&) { return r->ClearOutput(nullptr); }},
      }};
  // Runs while the apartment, the shell recorder and the template text are all still in scope, as
  // the rows need them.
  orvn::test::RunScriptTable(table);
}

// Raw memory crosses as void*, which no script value converts to: the call is refused cleanly,
// naming the argument, and nothing is called.
TEST(HelperRootScript, RawMemoryMethodsRefuseEveryScriptValue) {
  orvn::test::ComApartment apartment;
  KMComRef<IDispatch> dispatch;
  // An ASSERT, because the loop below would otherwise call through a null pointer.
  ASSERT_EQ(S_OK, Root()->QueryInterface(IID_IDispatch, dispatch.ReceiveVoid()));
  struct Case {
    const wchar_t* member;
    // A plain function pointer takes only lambdas without captures, so the slot for a by-reference
    // number is handed in as a parameter.
    void (*arguments)(InvokeArgs&, LONG* number);
    // Counts from zero in the order the lambda adds the arguments. AllocBlock gets 8 and then the
    // number reference and expects 1, the reference; ReallocBlock gets 0, 8 and the reference and
    // expects 0.
    UINT badArgument;
  };
  // FreeBlock appears twice to show that neither a number nor a text is taken for a memory
  // address.
  const Case cases[] = {
      {L"AllocBlock", [](InvokeArgs& a, LONG* n) { a.Long(8).LongRef(n); }, 1},
      {L"ReallocBlock", [](InvokeArgs& a, LONG* n) { a.Long(0).Long(8).LongRef(n); }, 0},
      {L"FreeBlock", [](InvokeArgs& a, LONG*) { a.Long(5); }, 0},
      {L"FreeBlock", [](InvokeArgs& a, LONG*) { a.Text(L"abcd"); }, 0},
      {L"CreateMemBlockFrom", [](InvokeArgs& a, LONG*) { a.Text(L"abcd").Long(4); }, 0},
  };
  for (const Case& c : cases) {
    // New for each case, so no arguments carry over from the one before.
    InvokeArgs args;
    LONG number = 0;
    c.arguments(args, &number);
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(c.member);
    // Stops the test if the name is unknown; otherwise id would stay 0, which is the DISPID of an
    // object's default member.
    ASSERT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id));
    VARIANT result;
    // Makes the result a valid empty variant, so that VariantClear below is correct even when
    // Invoke leaves it untouched.
    VariantInit(&result);
    // No case expects 99, so an Invoke that fails without reporting an argument index is caught by
    // the comparison below.
    UINT argErr = 99;
    // The mismatch is expected as the return value of Invoke itself, so no EXCEPINFO is requested.
    EXPECT_EQ(DISP_E_TYPEMISMATCH, dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, args.Params(),
                                                    &result, nullptr, &argErr))
        << testing::PrintToString(std::wstring(c.member));
    EXPECT_EQ(c.badArgument, argErr) << testing::PrintToString(std::wstring(c.member));
    VariantClear(&result);
  }
}

}  // namespace
