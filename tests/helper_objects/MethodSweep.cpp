/*
 * Walks an interface's type description and calls its methods twice, once through the vtable with
 * DispCallFunc and once by name as a script does, then compares result, outs and object state.
 * CallEveryMethodBothWays drives the sweep: for every method it probes the parameters with
 * MakeParameters, then runs ByVtable and ByScript. Both build their arguments afresh with
 * MakeParameters, so they start from equal values, and each works on a new object from the sweep.
 * Both describe their outcome with the same functions, so any difference in the strings comes from
 * the call itself.
 */
#include "tests/helper_objects/MethodSweep.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "kmrt/KMUnique.h"
#include "tests/helper_objects/HelperTestSupport.h"
#include "tests/helper_objects/ScriptCall.h"

namespace orvn::test {
namespace {

// Distinct numbers, exact in float as in double.
constexpr double kNumbers[] = {1.5, 0.5, -0.25, 2, 3, -4, 0.75, 5, -1.5, 2.5, 1, -3, 30};
// Indexes into the numbers are taken modulo this count, so a long record or a high parameter
// number starts again from the front.
constexpr size_t kNumberCount = sizeof(kNumbers) / sizeof(kNumbers[0]);

// A number inside a record: where it lies and its type.
struct Leaf {
  size_t offset;
  VARTYPE vt;
};

// Apart from VT_R8, VT_R4 and VT_BOOL these types are 4 bytes wide. WriteNumber and ReadNumber
// treat them as a LONG, so a type of another width needs a case there before it is added here.
bool IsNumber(VARTYPE vt) {
  return vt == VT_R8 || vt == VT_R4 || vt == VT_I4 || vt == VT_UI4 || vt == VT_INT || vt == VT_UINT || vt == VT_BOOL;
}

// The numbers of a record, nested records included; false for anything else inside.
bool AddLeaves(ITypeInfo* record, size_t base, std::vector<Leaf>& leaves) {
  TYPEATTR* attributes = nullptr;
  if (FAILED(record->GetTypeAttr(&attributes))) return false;
  bool ok = attributes->typekind == TKIND_RECORD;
  for (WORD i = 0; ok && i < attributes->cVars; ++i) {
    VARDESC* var = nullptr;
    if (FAILED(record->GetVarDesc(i, &var))) return false;
    const TYPEDESC& type = var->elemdescVar.tdesc;
    const size_t offset = base + var->oInst;
    if (type.vt == VT_USERDEFINED) {
      KMComRef<ITypeInfo> inner;
      ok = SUCCEEDED(record->GetRefTypeInfo(type.hreftype, inner.Receive())) && AddLeaves(inner.Get(), offset, leaves);
    } else {
      ok = IsNumber(type.vt);
      leaves.push_back({offset, type.vt});
    }
    record->ReleaseVarDesc(var);
  }
  record->ReleaseTypeAttr(attributes);
  return ok;
}

size_t RecordSize(ITypeInfo* record) {
  TYPEATTR* attributes = nullptr;
  // A size of 0 stands for failure; MakeParameters refuses a record whose storage is empty.
  if (FAILED(record->GetTypeAttr(&attributes))) return 0;
  const size_t size = attributes->cbSizeInstance;
  record->ReleaseTypeAttr(attributes);
  return size;
}

// Floating types take value and integer types take whole, while a VT_BOOL is always true. The
// bytes are copied because the target is raw storage and not an object of that type.
void WriteNumber(void* at, VARTYPE vt, double value, LONG whole) {
  switch (vt) {
    case VT_R8: std::memcpy(at, &value, sizeof(double)); break;
    case VT_R4: {
      const float f = static_cast<float>(value);
      std::memcpy(at, &f, sizeof(float));
      break;
    }
    case VT_BOOL: {
      const VARIANT_BOOL b = VARIANT_TRUE;
      std::memcpy(at, &b, sizeof(b));
      break;
    }
    default: std::memcpy(at, &whole, sizeof(LONG)); break;
  }
}

std::string ReadNumber(const void* at, VARTYPE vt) {
  char text[48];
  switch (vt) {
    case VT_R8: {
      double d;
      std::memcpy(&d, at, sizeof d);
      // 17 significant digits for a double, and 9 for a float below, are enough to tell any two
      // different values apart, so equal text means equal numbers.
      std::snprintf(text, sizeof text, "%.17g", d);
      break;
    }
    case VT_R4: {
      float f;
      std::memcpy(&f, at, sizeof f);
      std::snprintf(text, sizeof text, "%.9g", f);
      break;
    }
    case VT_BOOL: {
      VARIANT_BOOL b;
      std::memcpy(&b, at, sizeof b);
      std::snprintf(text, sizeof text, "%d", b);
      break;
    }
    default: {
      LONG l;
      std::memcpy(&l, at, sizeof l);
      std::snprintf(text, sizeof text, "%ld", static_cast<long>(l));
      break;
    }
  }
  return text;
}

// One parameter of a method, made alike for either call.
struct Parameter {
  // kObject: another object of the sweep, passed in; kObjectResult: an object coming out.
  enum Kind { kValue, kRecord, kOut, kResult, kObject, kObjectResult } kind = kValue;
  VARTYPE vt = VT_EMPTY;  // the number's or text's type (of a value, an out or the result)
  IID iid = IID_NULL;     // an object's interface
  std::vector<Leaf> leaves;
  // 16 zero bytes hold any single number or pointer, and a text that comes out starts as null.
  // ByVtable copies 8 bytes from here whatever the type, so it must not get smaller. A record
  // replaces it with storage of its own size.
  std::vector<unsigned char> storage = std::vector<unsigned char>(16);
};

constexpr const wchar_t* kText = L"HSL(10,20,30)";

// The interface a described type names; false for anything but an interface.
bool InterfaceOf(ITypeInfo* info, const TYPEDESC& type, IID& iid) {
  if (type.vt == VT_UNKNOWN || type.vt == VT_DISPATCH) {
    iid = type.vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch;
    return true;
  }
  KMComRef<ITypeInfo> named;
  TYPEATTR* attributes = nullptr;
  if (type.vt != VT_USERDEFINED || FAILED(info->GetRefTypeInfo(type.hreftype, named.Receive())) ||
      FAILED(named->GetTypeAttr(&attributes)))
    return false;
  const bool isInterface = attributes->typekind == TKIND_INTERFACE || attributes->typekind == TKIND_DISPATCH;
  iid = attributes->guid;
  named->ReleaseTypeAttr(attributes);
  return isInterface;
}

// The parameters of a method, filled with numbers that differ from parameter to parameter;
// false when one of them is of a kind the sweep cannot make.
bool MakeParameters(ITypeInfo* info, const FUNCDESC& function, std::vector<Parameter>& out) {
  out.assign(function.cParams, Parameter{});
  for (SHORT p = 0; p < function.cParams; ++p) {
    const ELEMDESC& element = function.lprgelemdescParam[p];
    const TYPEDESC& type = element.tdesc;
    Parameter& parameter = out[p];
    // Parameters start five numbers apart. Parameter 1 has first = 5, so as a double it gets
    // number (5 + 4) % 13 = 9, which is 2.5, and as a long 0x13 + 7 = 26.
    const size_t first = static_cast<size_t>(p) * 5;
    if (InterfaceOf(info, type, parameter.iid)) {
      parameter.kind = Parameter::kObject;
      continue;
    }
    if (type.vt != VT_PTR) {
      parameter.vt = type.vt;
      if (type.vt == VT_BSTR) continue;
      if (!IsNumber(type.vt)) return false;
      WriteNumber(parameter.storage.data(), type.vt, kNumbers[(first + 4) % kNumberCount], 0x13 + 7 * p);
      continue;
    }
    const TYPEDESC& target = *type.lptdesc;
    if (InterfaceOf(info, target, parameter.iid)) {
      parameter.kind = Parameter::kObject;
      continue;
    }
    // A pointer to an interface pointer is an object coming out. It is accepted only as the return
    // value, which a script receives in its result.
    if (target.vt == VT_PTR && InterfaceOf(info, *target.lptdesc, parameter.iid)) {
      parameter.kind = Parameter::kObjectResult;
      if (!(element.paramdesc.wParamFlags & PARAMFLAG_FRETVAL)) return false;
      continue;
    }
    if (target.vt == VT_USERDEFINED) {
      KMComRef<ITypeInfo> record;
      if (FAILED(info->GetRefTypeInfo(target.hreftype, record.Receive()))) return false;
      parameter.kind = Parameter::kRecord;
      // Zeroed at the record's full size, so the gaps between its fields are the same in both
      // calls.
      parameter.storage.assign(RecordSize(record.Get()), 0);
      if (!AddLeaves(record.Get(), 0, parameter.leaves) || parameter.storage.empty()) return false;
      for (size_t i = 0; i < parameter.leaves.size(); ++i) {
        const Leaf& leaf = parameter.leaves[i];
        WriteNumber(parameter.storage.data() + leaf.offset, leaf.vt, kNumbers[(first + i) % kNumberCount],
                    static_cast<LONG>(first + i));
      }
      continue;
    }
    if (!IsNumber(target.vt) && target.vt != VT_BSTR) return false;
    parameter.vt = target.vt;
    // A return value gets no argument in the script's call but a pointer in the vtable call, so it
    // must be kept apart from the other outs.
    if (element.paramdesc.wParamFlags & PARAMFLAG_FRETVAL) {
      parameter.kind = Parameter::kResult;
    } else {
      parameter.kind = Parameter::kOut;
      // Outs start with a number, so a method that leaves one unwritten shows the same starting
      // value both ways. A text stays null, since any other start would be taken for a BSTR to
      // free.
      if (target.vt != VT_BSTR) WriteNumber(parameter.storage.data(), target.vt, kNumbers[(first + 1) % kNumberCount], 0x40 + p);
    }
  }
  return true;
}

struct Outcome {
  // Stays a failure when the parameters cannot be made or the object lacks the interface, so a
  // call that never took place cannot pass for a success.
  HRESULT hr = E_FAIL;
  std::string outs;
  std::string state;
};

// The records and outs after a call; the result described as a script's result VARIANT is.
std::string DescribeOuts(const std::vector<Parameter>& parameters, const std::string& result) {
  std::string text;
  for (const Parameter& parameter : parameters) {
    if (parameter.kind == Parameter::kRecord) {
      text += "{";
      for (const Leaf& leaf : parameter.leaves) text += " " + ReadNumber(parameter.storage.data() + leaf.offset, leaf.vt);
      text += " } ";
    } else if (parameter.kind == Parameter::kOut && parameter.vt == VT_BSTR) {
      BSTR out;
      std::memcpy(&out, parameter.storage.data(), sizeof out);
      text += "\"" + TextOf(out) + "\" ";
    } else if (parameter.kind == Parameter::kOut) {
      text += ReadNumber(parameter.storage.data(), parameter.vt) + " ";
    }
  }
  return text + "result " + result;
}

// The result as a script's result VARIANT describes it; the result is let go.
std::string TakeResult(Parameter& result) {
  VARIANT value;
  VariantInit(&value);
  if (result.kind == Parameter::kObjectResult) {
    value.vt = VT_UNKNOWN;
  } else {
    value.vt = result.vt;
  }
  // The members of the VARIANT's union share one address, so copying to lVal fills whichever the
  // type selects. A double needs 8 bytes even where a pointer has 4.
  std::memcpy(&value.lVal, result.storage.data(), result.vt == VT_R8 ? sizeof(double) : sizeof(void*));
  if (result.vt == VT_BOOL) std::memcpy(&value.boolVal, result.storage.data(), sizeof(VARIANT_BOOL));
  const std::string text = DescribeValue(value);
  VariantClear(&value);
  return text;
}

// Lets go of the texts a call gave back in its outs.
void FreeOutTexts(std::vector<Parameter>& parameters) {
  for (Parameter& parameter : parameters) {
    if (parameter.kind != Parameter::kOut || parameter.vt != VT_BSTR) continue;
    BSTR out;
    std::memcpy(&out, parameter.storage.data(), sizeof out);
    SysFreeString(out);
  }
}

// The objects a call is given: each made by the sweep, asked for the parameter's interface.
class Partners {
 public:
  ~Partners() {
    for (IUnknown* object : objects_) object->Release();
  }
  // Drops the creation reference and keeps the one from QueryInterface in objects_. The caller
  // borrows the pointer until the Partners object goes, and gets null if the interface is not
  // supported.
  IUnknown* Make(const MethodSweep& sweep, REFIID iid) {
    IUnknown* made = sweep.make();
    IUnknown* face = nullptr;
    made->QueryInterface(iid, reinterpret_cast<void**>(&face));
    made->Release();
    if (face != nullptr) objects_.push_back(face);
    return face;
  }

 private:
  std::vector<IUnknown*> objects_;
};

Outcome ByVtable(ITypeInfo* info, const FUNCDESC& function, REFIID iid, const MethodSweep& sweep) {
  Outcome outcome;
  std::vector<Parameter> parameters;
  if (!MakeParameters(info, function, parameters)) return outcome;
  IUnknown* object = sweep.make();
  // oVft is an offset into the vtable of this very interface, so the call must go through the
  // pointer QueryInterface gives for iid.
  void* face = nullptr;
  if (SUCCEEDED(object->QueryInterface(iid, &face))) {
    Partners partners;
    // Owns the texts passed in until the call and its description are done; the VARIANTs merely
    // borrow them.
    std::vector<KMUniqueBstr> texts;
    // Sized in full at the start because pointers holds the addresses of its elements, which
    // growing would make invalid.
    std::vector<VARIANTARG> values(parameters.size());
    std::vector<VARIANTARG*> pointers;
    std::vector<VARTYPE> types;
    for (size_t i = 0; i < parameters.size(); ++i) {
      VariantInit(&values[i]);
      const Parameter& parameter = parameters[i];
      if (parameter.kind == Parameter::kObject) {
        values[i].vt = VT_UNKNOWN;
        values[i].punkVal = partners.Make(sweep, parameter.iid);
      } else if (parameter.kind == Parameter::kValue && parameter.vt == VT_BSTR) {
        texts.emplace_back(SysAllocString(kText));
        values[i].vt = VT_BSTR;
        values[i].bstrVal = texts.back().Get();
      } else if (parameter.kind == Parameter::kValue) {
        values[i].vt = parameter.vt;
        std::memcpy(&values[i].lVal, parameter.storage.data(), 8);
      } else {
        // DispCallFunc passes a by-reference argument on as the bare pointer, so the same type
        // serves for outs, records and results, whatever they point to.
        values[i].vt = VT_BYREF | VT_I4;
        values[i].byref = parameters[i].storage.data();
      }
      types.push_back(values[i].vt);
      pointers.push_back(&values[i]);
    }
    VARIANT result;
    VariantInit(&result);
    // Its own return value says just whether the call could be made. The method's HRESULT comes
    // back in result, because VT_ERROR is given as the return type.
    const HRESULT called = DispCallFunc(face, function.oVft, function.callconv, VT_ERROR, static_cast<UINT>(values.size()),
                                       types.data(), pointers.data(), &result);
    outcome.hr = SUCCEEDED(called) ? V_ERROR(&result) : called;
    std::string described;
    for (Parameter& parameter : parameters) {
      const bool isResult = parameter.kind == Parameter::kResult || parameter.kind == Parameter::kObjectResult;
      // After a failure the result is not looked at and described stays empty, the same text
      // ByScript uses in that case.
      if (isResult && SUCCEEDED(outcome.hr)) described = TakeResult(parameter);
    }
    outcome.outs = DescribeOuts(parameters, described);
    if (SUCCEEDED(outcome.hr)) FreeOutTexts(parameters);
    static_cast<IUnknown*>(face)->Release();
  }
  // Describes the object after the partners and the extra interface pointer have been released,
  // when just the creation reference is left.
  outcome.state = sweep.describe(object);
  object->Release();
  return outcome;
}

Outcome ByScript(ITypeInfo* info, const FUNCDESC& function, const wchar_t* name, const MethodSweep& sweep) {
  Outcome outcome;
  std::vector<Parameter> parameters;
  if (!MakeParameters(info, function, parameters)) return outcome;
  IUnknown* object = sweep.make();
  KMComRef<IDispatch> dispatch;
  if (SUCCEEDED(object->QueryInterface(IID_IDispatch, dispatch.ReceiveVoid()))) {
    Partners partners;
    InvokeArgs args;
    for (Parameter& parameter : parameters) {
      void* at = parameter.storage.data();
      if (parameter.kind == Parameter::kObject) {
        // A script passes objects as IDispatch, so the partner is asked for that interface and not
        // for the one the parameter names. This also makes the cast correct.
        args.Dispatch(static_cast<IDispatch*>(partners.Make(sweep, IID_IDispatch)));
      } else if (parameter.kind == Parameter::kRecord) {
        // By-reference arguments point into the parameter's storage, so DescribeOuts finds what
        // the method wrote in the same place as after the vtable call.
        args.RecordRef(at);
      } else if (parameter.kind == Parameter::kOut) {
        if (parameter.vt == VT_R8) args.DoubleRef(static_cast<double*>(at));
        else if (parameter.vt == VT_R4) args.FloatRef(static_cast<float*>(at));
        else if (parameter.vt == VT_BOOL) args.BoolRef(static_cast<VARIANT_BOOL*>(at));
        else if (parameter.vt == VT_BSTR) args.TextRef(static_cast<BSTR*>(at));
        else args.LongRef(static_cast<LONG*>(at));
      } else if (parameter.kind == Parameter::kValue) {
        // The two result kinds have no branch here: they add no argument and come back through
        // result. The value passed must equal the one in storage, and true matches the
        // VARIANT_TRUE written there.
        if (parameter.vt == VT_R8) args.Double(*static_cast<double*>(at));
        else if (parameter.vt == VT_R4) args.Float(*static_cast<float*>(at));
        else if (parameter.vt == VT_BOOL) args.Bool(true);
        else if (parameter.vt == VT_BSTR) args.Text(kText);
        else args.Long(*static_cast<LONG*>(at));
      }
    }
    ScriptOuts result;
    outcome.hr = ScriptInvoke(dispatch.Get(), name, DISPATCH_METHOD, args, result);
    outcome.outs = DescribeOuts(parameters, SUCCEEDED(outcome.hr) ? result.Describe() : std::string());
    if (SUCCEEDED(outcome.hr)) FreeOutTexts(parameters);
  } else {
    outcome.hr = E_NOINTERFACE;
  }
  // Released before the state is described, so the object is held as it is at that point in
  // ByVtable.
  dispatch.Reset();
  outcome.state = sweep.describe(object);
  object->Release();
  return outcome;
}

}  // namespace

int CallEveryMethodBothWays(ITypeInfo* info, const MethodSweep& sweep) {
  if (info == nullptr) {
    ADD_FAILURE() << "no description of the interface";
    return 0;
  }
  TYPEATTR* attributes = nullptr;
  if (FAILED(info->GetTypeAttr(&attributes))) return 0;
  // Copied out because the attributes are released before the loop begins.
  const IID iid = attributes->guid;
  const WORD count = attributes->cFuncs;
  info->ReleaseTypeAttr(attributes);
  int called = 0;
  for (WORD i = 0; i < count; ++i) {
    FUNCDESC* function = nullptr;
    // A method whose description cannot be had is left out of the returned count, which is how a
    // caller can notice it.
    if (FAILED(info->GetFuncDesc(i, &function))) continue;
    KMUniqueBstr name;
    info->GetDocumentation(function->memid, name.Receive(), nullptr, nullptr, nullptr);
    const std::string label = TextOf(name.Get());
    // Made just to find out whether the sweep can build the arguments, so an unsupported type is
    // reported by name instead of appearing as a failed call.
    std::vector<Parameter> probe;
    if (!MakeParameters(info, *function, probe)) {
      ADD_FAILURE() << label << ": a parameter the sweep cannot make";
    } else {
      const Outcome byVtable = ByVtable(info, *function, iid, sweep);
      const Outcome byScript = ByScript(info, *function, name.Get(), sweep);
      // Every argument is present and in range: each call is expected to succeed.
      EXPECT_TRUE(SUCCEEDED(byVtable.hr)) << label << std::hex << ": " << byVtable.hr;
      // The two results go through ScriptSeesTheSame instead of a plain comparison, while outs and
      // state must match exactly.
      EXPECT_TRUE(ScriptSeesTheSame(byVtable.hr, byScript.hr))
          << label << std::hex << ": vtable " << byVtable.hr << ", script " << byScript.hr;
      EXPECT_EQ(byVtable.outs, byScript.outs) << label;
      EXPECT_EQ(byVtable.state, byScript.state) << label;
      ++called;
    }
    info->ReleaseFuncDesc(function);
  }
  // Counts the methods called both ways, not those described, so a test can check that the sweep
  // reached as many as it expects.
  return called;
}

}  // namespace orvn::test
