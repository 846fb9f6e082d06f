#include "com_framework/HolderInvoke.h"

#include <cstring>
#include <new>

#include "com_framework/ComMethodCall.h"
#include "com_framework/InvokeArguments.h"
#include "kmrt/KMUnique.h"

namespace {

constexpr INVOKEKIND kInvokeKinds[] = {INVOKE_FUNC, INVOKE_PROPERTYGET, INVOKE_PROPERTYPUT, INVOKE_PROPERTYPUTREF};
constexpr WORD kAnyInvokeKind = INVOKE_FUNC | INVOKE_PROPERTYGET | INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF;

// Each requested kind in order; the first success, else the last failure.
HRESULT InvokeRequestedKinds(TypeInfoHolder& holder, IUnknown* object, DISPID dispid, LCID lcid, WORD flags,
                             DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argErr) {
  HRESULT hr = DISP_E_MEMBERNOTFOUND;
  for (INVOKEKIND kind : kInvokeKinds) {
    if ((flags & kind) == 0) continue;
    hr = InvokeFuncDesc(holder, object, dispid, kind, lcid, params, result, exception, argErr);
    if (SUCCEEDED(hr)) return hr;
  }
  return hr;
}

bool AnyRequestedKindCached(TypeInfoHolder& holder, DISPID dispid, WORD flags) {
  for (INVOKEKIND kind : kInvokeKinds) {
    if ((flags & kind) != 0 && holder.IsCached(dispid, kind)) return true;
  }
  return false;
}

// Empties a result VARIANT's data part without freeing anything: the caller's result is an
// out-value, whatever it holds is not ours to free.
void ClearPayload(VARIANT* value) {
  std::memset(reinterpret_cast<unsigned char*>(value) + 8, 0, sizeof(VARIANT) - 8);
}

}  // namespace

HRESULT HolderInvoke(TypeInfoHolder& holder, IUnknown* object, DISPID dispid, REFIID, LCID lcid, WORD flags,
                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argErr) {
  if ((flags & kAnyInvokeKind) == 0) return DISP_E_MEMBERNOTFOUND;
  if (!AnyRequestedKindCached(holder, dispid, flags)) {
    KMComRef<ITypeInfo> info;
    HRESULT hr = holder.GetTypeInfo(0, lcid, info.Receive());
    if (SUCCEEDED(hr)) {
      DISPPARAMS none = {};
      hr = info->Invoke(object, dispid, flags, params != nullptr ? params : &none, result, exception, argErr);
    }
    if (hr != DISP_E_BADVARTYPE) {
      if (SUCCEEDED(hr) && result != nullptr) NormalizeInvokeResult(result);
      return hr;
    }
  }
  return InvokeRequestedKinds(holder, object, dispid, lcid, flags, params, result, exception, argErr);
}

HRESULT HolderInvokeTearOff(TypeInfoHolder& holder, IUnknown* owner, DISPID dispid, REFIID, LCID lcid, WORD flags,
                            DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argErr) {
  if ((flags & kAnyInvokeKind) == 0) return DISP_E_MEMBERNOTFOUND;
  return InvokeRequestedKinds(holder, owner, dispid, lcid, flags, params, result, exception, argErr);
}

HRESULT InvokeFuncDesc(TypeInfoHolder& holder, IUnknown* object, DISPID dispid, INVOKEKIND kind, LCID lcid,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT* argErr) {
  const FUNCDESC* func = holder.FindFuncDesc(dispid, lcid, kind);
  if (func == nullptr) return DISP_E_MEMBERNOTFOUND;
  try {
    InvokeConversion conversion(holder);
    ComMethodArguments arguments;
    arguments.AppendPointer(object);

    VARTYPE returnType = VT_VOID;
    const UINT argCount = params != nullptr ? params->cArgs : 0;
    for (UINT i = 0; i < static_cast<UINT>(func->cParams); ++i) {
      const ELEMDESC& parameter = func->lprgelemdescParam[i];
      VARIANT* argument;
      if (i < argCount) {
        argument = &params->rgvarg[argCount - 1 - i];  // DISPPARAMS holds the arguments last first
      } else {
        const USHORT paramFlags = parameter.paramdesc.wParamFlags;
        if ((paramFlags & PARAMFLAG_FRETVAL) != 0) {
          returnType = holder.ResolveVarType(&parameter.tdesc).vt;
          continue;
        }
        if ((paramFlags & PARAMFLAG_FOPT) != 0 && (paramFlags & PARAMFLAG_FHASDEFAULT) != 0 &&
            parameter.paramdesc.pparamdescex != nullptr) {
          argument = &parameter.paramdesc.pparamdescex->varDefaultValue;
        } else if ((paramFlags & PARAMFLAG_FOPT) != 0) {
          // Stands for an optional argument that the caller left out and that has no default.
          argument = conversion.NewTemporary();
          argument->vt = VT_NULL;
        } else {
          return DISP_E_BADPARAMCOUNT;
        }
      }
      const ArgumentBytes bytes = CoerceInvokeArgument(conversion, argument, &parameter);
      if (bytes.data == nullptr || !arguments.Append(bytes.data, bytes.size)) {
        if (argErr != nullptr) *argErr = i;
        return DISP_E_TYPEMISMATCH;
      }
    }
    if (func->funckind == FUNC_DISPATCH && func->elemdescFunc.tdesc.vt != VT_VOID) {
      returnType = holder.ResolveVarType(&func->elemdescFunc.tdesc).vt;
    }

    // The place for the return value: the caller's VARIANT, or one of ours that is cleared
    // when the call is over. A VARIANT return value is written into the VARIANT itself, any
    // other into its data part.
    VARIANT* returned = nullptr;
    if (returnType != VT_VOID) {
      returned = result != nullptr ? result : conversion.NewTemporary();
      ClearPayload(returned);
      if (returnType == VT_VARIANT) {
        returned->vt = VT_EMPTY;
        arguments.AppendPointer(returned);
      } else {
        returned->vt = returnType;
        arguments.AppendPointer(GetVariantPayload(returned).data);
      }
    }

    const HRESULT hr = arguments.Call(object, static_cast<size_t>(func->oVft) / sizeof(void*));
    if (returned != nullptr) {
      if (FAILED(hr)) {
        VariantInit(returned);  // whatever the member left there is not a valid value
      } else {
        NormalizeInvokeResult(returned);
      }
    }
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
