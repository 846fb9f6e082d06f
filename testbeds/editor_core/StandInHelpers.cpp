/*
 * Exercises the helper library from inside the core and logs what each call answered.
 * ExerciseHelperRoot finds the accessor that the running program exports and passes the root to
 * Exercise, which works through memory, collections, shared services, stores, texts and
 * encryption. CountOf and StoreMembers give many of those calls one shape: obtain an object, read
 * one number from it, log the number with the first failing HRESULT. A failure does not end the
 * run, so later groups are still tried and logged.
 */
#include "testbeds/editor_core/StandInHelpers.h"

#include <windows.h>
#include <objbase.h>

#include <cstring>
#include <string>

#include "HelperObjects.h"
#include "kmrt/KMUnique.h"
#include "testbeds/editor_core/StandInLog.h"

namespace {

using GetHelperRootFunction = IHelperRoot* (*)();

// Describes a "Core" item set with an Int that defaults to 4 and a String without a default. The
// Root id "core" is the id that Exercise passes as rootId, so the two must change together.
constexpr wchar_t kTemplate[] =
    L"<?xml version=\"1.0\"?><CabTemplate><Root id=\"core\" type=\"Dictionary\" itemSet=\"Core\"/>"
    L"<ItemSet id=\"Core\"><Item id=\"Size\" type=\"Int\" defVal=\"4\"/><Item id=\"Name\" type=\"String\"/>"
    L"</ItemSet></CabTemplate>";
// A size in bytes, not characters, without the terminating null that sizeof counts: an array for
// "ab" takes 6 bytes and would give 4.
constexpr LONG kTemplateBytes = sizeof(kTemplate) - sizeof(wchar_t);

// A progress parent for the sub-progress objects: a range of 100 at position 0.
class Progress final : public IProgress {
 public:
  // Hands out the pointer without counting, which fits the constant counts below. Storing this
  // directly works because IProgress is the only base.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = iid == IID_IUnknown || iid == IID_IProgress ? this : nullptr;
    return *out != nullptr ? S_OK : E_NOINTERFACE;
  }
  // The object lives on the stack of Exercise, so the counts are fixed and Release must not
  // delete. Whoever keeps the parent has to let go of it before Exercise returns.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // The comma expression stores the value first and then yields S_OK as the result.
  HRESULT STDMETHODCALLTYPE Max(double* max) override { return *max = 100, S_OK; }
  HRESULT STDMETHODCALLTYPE SetMax(double) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Position(double* position) override { return *position = position_, S_OK; }
  // Keeps what a sub-progress reports, so that Exercise can read it back from position_.
  HRESULT STDMETHODCALLTYPE SetPosition(double position) override { return position_ = position, S_OK; }
  HRESULT STDMETHODCALLTYPE RelayA(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RelayB(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RelayC(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RelayD(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetFlags(LONG* flags) override { return *flags = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE SetFlags(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetMaskedFlags(LONG, LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE ArmRestore() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Restore() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RelayE(LONG) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RelayF(LONG) override { return S_OK; }

  double position_ = 0;
};

// One line per call: "Helper <what> 0x<hr> <answer>".
void Log(const wchar_t* what, HRESULT hr, const std::wstring& answer) {
  CoreLog(L"Helper %ls 0x%08X %ls", what, static_cast<unsigned>(hr), answer.c_str());
}

std::wstring Number(double value) {
  wchar_t text[32];
  _snwprintf(text, 32, L"%g", value);
  return text;
}

// The length comes from the BSTR itself, so embedded nulls survive. Null reads "(null)" while an
// empty BSTR gives empty text.
std::wstring Text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : L"(null)"; }

// A count or size answered by `read` on the object that `create` made.
template <class Interface, class Create, class Read>
void CountOf(const wchar_t* what, Create&& create, Read&& read) {
  KMComRef<Interface> object;
  HRESULT hr = create(object.Receive());
  // A -1 in the log means that no number was read.
  LONG value = -1;
  // Reading is skipped when creation failed, so the logged HRESULT belongs to the first step that
  // went wrong.
  if (SUCCEEDED(hr)) hr = read(object.Get(), &value);
  Log(what, hr, Number(value));
}

// The number of members of a store's root item (the store object also answers its root item).
void StoreMembers(const wchar_t* what, HRESULT hr, ICabStore* store) {
  LONG count = -1;
  KMComRef<ICabItem> root;
  // The caller passes in the result of its creation call, and the store is touched only if that
  // succeeded; a null store after a failure is therefore harmless.
  if (SUCCEEDED(hr)) hr = store->QueryInterface(IID_ICabItem, root.ReceiveVoid());
  if (SUCCEEDED(hr)) hr = root->GetCount(&count);
  Log(what, hr, Number(count));
}

KMComRef<IStream> TemplateStream() {
  KMComRef<IStream> stream;
  // TRUE ties the memory to the stream, which frees it on its last release. If creation fails, the
  // function returns an empty reference.
  if (SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, stream.Receive()))) {
    ULONG written = 0;
    stream->Write(kTemplate, kTemplateBytes, &written);
    LARGE_INTEGER start = {};
    // Writing leaves the position at the end, so without this seek a reader would find no data.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
  }
  return stream;
}

void Exercise(IHelperRoot* root) {
  Progress parent;
  // Twenty characters with a quoted phrase in the middle. It serves as input for splitting, string
  // values, the log hub and encryption.
  KMUniqueBstr text(SysAllocString(L"one \"two three\" four"));
  KMUniqueBstr templateText(SysAllocString(kTemplate));
  KMUniqueBstr rootId(SysAllocString(L"core"));

  // Raw memory.
  void* block = nullptr;
  HRESULT hr = root->AllocBlock(16, &block);
  // Growing may move the block, so the pointer is replaced before it is freed. The answer "freed"
  // is fixed text; only the HRESULT tells whether all three steps succeeded.
  if (SUCCEEDED(hr)) hr = root->ReallocBlock(block, 4096, &block);
  if (SUCCEEDED(hr)) hr = root->FreeBlock(block);
  Log(L"AllocBlock", hr, L"freed");
  Log(L"Nop", root->Nop(), L"");
  // The program carries no type library: the root's IDispatch face answers the load failure.
  {
    DISPID id = 0;
    LPOLESTR name = const_cast<LPOLESTR>(L"Nop");
    hr = root->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    Log(L"GetIDsOfNames", hr, FAILED(hr) ? L"no type library" : L"described");
  }

  // Collections and values.
  CountOf<IBitSet>(L"CreateBitSet", [&](IBitSet** o) { return root->CreateBitSet(10, o); },
                   [](IBitSet* o, LONG* v) { return o->Count(v); });
  // Nothing is added between creation and reading, so the logged count is that of a new
  // collection. The same holds for the other plain arrays and the string set below.
  CountOf<IDispatchArray>(L"CreateDispatchArray", [&](IDispatchArray** o) { return root->CreateDispatchArray(o); },
                          [](IDispatchArray* o, LONG* v) { return o->Count(v); });
  CountOf<IUnknownArray>(L"CreateUnknownArray", [&](IUnknownArray** o) { return root->CreateUnknownArray(o); },
                         [](IUnknownArray* o, LONG* v) { return o->Count(v); });
  CountOf<IStringArray>(L"CreateStringArray", [&](IStringArray** o) { return root->CreateStringArray(o); },
                        [](IStringArray* o, LONG* v) { return o->Count(v); });
  CountOf<IStringSet>(L"CreateStringSet", [&](IStringSet** o) { return root->CreateStringSet(o); },
                      [](IStringSet* o, LONG* v) { return o->Count(v); });
  CountOf<IIntArray>(L"CreateIntArray", [&](IIntArray** o) { return root->CreateIntArray(o); },
                     [](IIntArray* o, LONG* v) { return o->Count(v); });
  CountOf<IDoubleArray>(L"CreateDoubleArray", [&](IDoubleArray** o) { return root->CreateDoubleArray(o); },
                        [](IDoubleArray* o, LONG* v) { return o->Count(v); });
  // The count shows how quotes are treated: three parts if "two three" stays together, four if
  // each space splits.
  CountOf<IStringArray>(L"SplitText", [&](IStringArray** o) { return root->SplitText(text.Get(), o); },
                        [](IStringArray* o, LONG* v) { return o->Count(v); });
  // The number read here is the length of the text, not a count of elements.
  CountOf<IStringValue>(L"CreateStringValue", [&](IStringValue** o) { return root->CreateStringValue(text.Get(), o); },
                        [](IStringValue* o, LONG* v) { return o->Length(v); });
  CountOf<IColorValue>(L"CreateColor", [&](IColorValue** o) { return root->CreateColor(2, o); },
                       [](IColorValue* o, LONG* v) { return o->GetSpace(v); });
  CountOf<IPageRange>(L"CreatePageRange", [&](IPageRange** o) { return root->CreatePageRange(o); },
                      [](IPageRange* o, LONG* v) { return o->Type(v); });
  CountOf<IUndoHistory>(L"CreateUndoHistory", [&](IUndoHistory** o) { return root->CreateUndoHistory(o); },
                        [](IUndoHistory* o, LONG* v) { return o->Count(v); });
  CountOf<IOptionTable>(L"CreateOptionTable",
                        [&](IOptionTable** o) {
                          // The spec string is gone when the lambda returns, so Count runs on a
                          // table whose source text has already been freed.
                          KMUniqueBstr spec(SysAllocString(L"small|large:7"));
                          return root->CreateOptionTable(spec.Get(), 0, 9, 0, nullptr, VARIANT_FALSE, o);
                        },
                        [](IOptionTable* o, LONG* v) { return o->Count(v); });
  CountOf<IOptionIdTable>(L"CreateOptionIdTable",
                          [&](IOptionIdTable** o) {
                            // Uses the same spec and numbers as the table above, so the two counts
                            // can be compared.
                            KMUniqueBstr spec(SysAllocString(L"small|large:7"));
                            return root->CreateOptionIdTable(spec.Get(), 0, 9, 0, nullptr, VARIANT_FALSE, o);
                          },
                          [](IOptionIdTable* o, LONG* v) { return o->Count(v); });
  CountOf<IMemBlock>(L"CreateMemBlock", [&](IMemBlock** o) { return root->CreateMemBlock(24, o); },
                     [](IMemBlock* o, LONG* v) { return o->Size(v); });
  // Passes 3 for "abc", leaving out its terminating null. The cast is needed because the parameter
  // is not const.
  CountOf<IMemBlock>(L"CreateMemBlockFrom",
                     [&](IMemBlock** o) { return root->CreateMemBlockFrom(const_cast<char*>("abc"), 3, o); },
                     [](IMemBlock* o, LONG* v) { return o->Size(v); });
  {
    KMComRef<IEventFlag> flag;
    hr = root->CreateEventFlag(flag.Receive());
    // Starts as true so that "clear" can only come from an IsSet call that wrote false.
    VARIANT_BOOL set = VARIANT_TRUE;
    if (SUCCEEDED(hr)) hr = flag->IsSet(&set);
    Log(L"CreateEventFlag", hr, set ? L"set" : L"clear");
  }
  // The first pass uses the full creation call and the second the simple one, with the same parent
  // and the same 50.
  for (int simple = 0; simple < 2; ++simple) {
    KMComRef<IProgress> sub;
    hr = simple ? root->CreateSubProgressSimple(&parent, 50, sub.Receive())
                : root->CreateSubProgress(&parent, 50, -1, 0, sub.Receive());
    // The sub-progress moves, but the number logged is the parent's position, which shows what was
    // passed up.
    if (SUCCEEDED(hr)) hr = sub->SetPosition(1);
    Log(simple ? L"CreateSubProgressSimple" : L"CreateSubProgress", hr, Number(parent.position_));
    // Clears the first pass's result, or the second could log a position it never set.
    parent.position_ = 0;
  }

  // Shared services.
  {
    KMComRef<ILogHub> hub;
    hr = root->GetLog(hub.Receive());
    if (SUCCEEDED(hr)) hr = hub->PostText(3, text.Get(), 0, 0);
    Log(L"GetLog", hr, L"posted");
    KMComRef<IGeometryMath> math;
    hr = root->GetMath(math.Receive());
    GeoMatrix m = {2, 0, 0, 2, 0, 0};
    // A call that fails without writing logs 0 rather than an uninitialised value.
    double factor = 0;
    if (SUCCEEDED(hr)) hr = math->ScaleFactor(&m, &factor);
    Log(L"GetMath", hr, Number(factor));
  }

  // Stores and templates.
  {
    KMComRef<ICabStore> store;
    hr = root->CreateContainer(store.Receive());
    StoreMembers(L"CreateContainer", hr, store.Get());
    // Lets go of the previous store, so that each creation call receives into an empty reference.
    store.Reset();
    // The length argument is the byte count of the text, and rootId names the Root element inside
    // it.
    hr = root->CreateContainerFromXml(templateText.Get(), kTemplateBytes, rootId.Get(), store.Receive());
    StoreMembers(L"CreateContainerFromXml", hr, store.Get());
    store.Reset();
    KMComRef<IStream> stream = TemplateStream();
    hr = root->CreateContainerFromSource(stream.Get(), rootId.Get(), store.Receive());
    StoreMembers(L"CreateContainerFromSource", hr, store.Get());
    KMComRef<ICabTemplateBase> fromStream, fromText;
    // Reading moves a stream's position, so LoadTemplate gets a fresh stream instead of the one
    // used just before.
    stream = TemplateStream();
    hr = root->LoadTemplate(stream.Get(), fromStream.Receive());
    // The answer looks at the reference, not at hr, so a call that succeeds without delivering an
    // object logs "none".
    Log(L"LoadTemplate", hr, fromStream ? L"template" : L"none");
    hr = root->LoadTemplateXml(templateText.Get(), kTemplateBytes, fromText.Receive());
    Log(L"LoadTemplateXml", hr, fromText ? L"template" : L"none");
    store.Reset();
    // Depends on the template that LoadTemplateXml produced above; if that call failed, this one
    // is made with a null template.
    hr = root->CreateContainerFromTemplate(fromText.Get(), rootId.Get(), store.Receive());
    StoreMembers(L"CreateContainerFromTemplate", hr, store.Get());
  }

  // Texts, results and paper.
  {
    KMUniqueBstr message;
    hr = root->GetErrorText(E_INVALIDARG, 1, message.Receive());
    Log(L"GetErrorText", hr, Text(message.Get()));
    VARIANT_BOOL yes = VARIANT_FALSE;
    // The literal does not fit a positive LONG, hence the explicit conversion to the signed type.
    hr = root->IsCancelledResult(LONG(0x800704C7), &yes);
    Log(L"IsCancelledResult", hr, yes ? L"true" : L"false");
    hr = root->IsInvalidArgResult(E_INVALIDARG, &yes);
    Log(L"IsInvalidArgResult", hr, yes ? L"true" : L"false");
    // Asks about the same code as the line before, so the two questions can be told apart. The
    // variable yes is shared by all three, so read the HRESULT first: a call that fails without
    // writing repeats the earlier answer.
    hr = root->IsNotImplResult(E_INVALIDARG, &yes);
    Log(L"IsNotImplResult", hr, yes ? L"true" : L"false");
    LONG group = -1, paper = -1;
    double width = 0, height = 0;
    KMUniqueBstr name;
    hr = root->GetPaperSize(50, &group, &width, &height, name.Receive());
    Log(L"GetPaperSize", hr, Text(name.Get()) + L" " + Number(group));
    hr = root->GetPaperDims(11, &group, &width, &height);
    Log(L"GetPaperDims", hr, Number(width) + L"x" + Number(height));
    hr = root->GetDefaultPaperSize(&paper);
    // The default paper can differ between machines. Logging only whether it is one of these four
    // ids keeps the line the same for any of them.
    Log(L"GetDefaultPaperSize", hr, paper == 4 || paper == 11 || paper == 18 || paper == 3 ? L"known" : L"unknown");
  }

  // Encryption with a caller's key.
  {
    KMComRef<IMemBlock> key;
    // Exactly 16 bytes are passed, so the literal's terminating null is not part of the key.
    root->CreateMemBlockFrom(const_cast<char*>("0123456789abcdef"), 16, key.Receive());
    KMComRef<IStringValue> plain, encrypted, decrypted;
    root->CreateStringValue(text.Get(), plain.Receive());
    hr = root->EncryptString(key.Get(), plain.Get(), encrypted.Receive());
    if (SUCCEEDED(hr)) hr = root->DecryptString(key.Get(), encrypted.Get(), decrypted.Receive());
    KMUniqueBstr back;
    if (SUCCEEDED(hr)) hr = decrypted->GetBstr(back.Receive());
    // After a failure Text yields "(null)", which keeps the comparison valid and logs "differs".
    // This comparison stops at the first null character, while the one for EncryptBstr compares
    // whole lengths.
    Log(L"EncryptString", hr, wcscmp(Text(back.Get()).c_str(), text.Get()) == 0 ? L"round trip" : L"differs");
    KMUniqueBstr cipher, again;
    hr = root->EncryptBstr(key.Get(), text.Get(), cipher.Receive());
    if (SUCCEEDED(hr)) hr = root->DecryptBstr(key.Get(), cipher.Get(), again.Receive());
    Log(L"EncryptBstr", hr, Text(again.Get()) == Text(text.Get()) ? L"round trip" : L"differs");
  }
}

}  // namespace

void ExerciseHelperRoot() {
  // A null module name means the program that started the process, not this DLL, so the export
  // must be in the executable. GetProcAddress returns an untyped function pointer; the step
  // through void* converts it to the real signature.
  const auto get = reinterpret_cast<GetHelperRootFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), "OrvnGetHelperRoot")));
  // A program without the export is a normal case: it is logged and Run carries on.
  if (get == nullptr) {
    CoreLog(L"Helper root not exported");
    return;
  }
  // No reference is released here, so the accessor is treated as lending the root.
  IHelperRoot* root = get();
  CoreLog(L"Helper root reached");
  Exercise(root);
  CoreLog(L"Helper calls done");
}
