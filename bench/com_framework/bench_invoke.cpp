// IDispatch::Invoke of a probe object's members: the engine's direct call with its cached
// member descriptions against the platform's ITypeInfo::Invoke over the same type library.
#include <cstdio>

#include "BenchHarness.h"
#include "com_framework/HolderInvoke.h"
#include "testbeds/com_probes/InvokeArgs.h"
#include "testbeds/com_probes/ProbeObjects.h"

namespace {

void CompareMember(const char* name, IProbe* probe, ITypeInfo* info, DISPID dispid, WORD flags, InvokeArgs& args) {
  constexpr int kCalls = 20000;
  DISPPARAMS* params = args.Params();
  orvn::bench::Compare(
      name, kCalls,
      [&] {
        for (int i = 0; i < kCalls; ++i) {
          VARIANT result;
          VariantInit(&result);
          HolderInvokeTearOff(ProbeHolder(), probe, dispid, IID_NULL, 0, flags, params, &result, nullptr, nullptr);
          VariantClear(&result);
        }
      },
      {{"ITypeInfo", [&] {
          for (int i = 0; i < kCalls; ++i) {
            VARIANT result;
            VariantInit(&result);
            info->Invoke(probe, dispid, flags, params, &result, nullptr, nullptr);
            VariantClear(&result);
          }
        }}});
}

}  // namespace

int main() {
  IProbe* probe = nullptr;
  ITypeInfo* info = nullptr;
  if (FAILED(PlainProbe::CreateInstance(&probe)) || FAILED(ProbeHolder().GetTypeInfo(0, 0, &info))) {
    std::fprintf(stderr, "no probe object or type information\n");
    return 1;
  }
  InvokeArgs add;
  add.Long(2).Long(3);
  CompareMember("Invoke Add(long, long)", probe, info, 1, DISPATCH_METHOD, add);
  InvokeArgs scale;
  scale.Double(2.0);
  CompareMember("Invoke Scale(double, default)", probe, info, 3, DISPATCH_METHOD, scale);
  InvokeArgs converted;
  converted.Text(L"40").Short(2);
  CompareMember("Invoke Add(BSTR, short) converted", probe, info, 1, DISPATCH_METHOD, converted);
  InvokeArgs none;
  CompareMember("Invoke Name property get", probe, info, 2, DISPATCH_PROPERTYGET, none);
  info->Release();
  probe->Release();
  return 0;
}
