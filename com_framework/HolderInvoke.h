#pragma once
// The one Invoke of every dispatch interface of the program.
//
// HolderInvoke serves objects that are their own dispatch interface: it hands the call to the
// interface's ITypeInfo::Invoke, and calls the interface's own operation itself once the
// member's description is cached or when ITypeInfo::Invoke refuses a type (DISP_E_BADVARTYPE).
// HolderInvokeTearOff serves IDispatch tear-offs and always calls the operation itself.
// Requested kinds are tried in the order method, property get, property put, property putref;
// the first success or the last failure is returned. Flags that request none of the four kinds
// give DISP_E_MEMBERNOTFOUND. riid is not used.
#include <windows.h>
#include <oaidl.h>

#include "com_framework/TypeInfoHolder.h"

HRESULT HolderInvoke(TypeInfoHolder& holder, IUnknown* object, DISPID dispid, REFIID riid, LCID lcid, WORD flags,
                     DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argErr);

HRESULT HolderInvokeTearOff(TypeInfoHolder& holder, IUnknown* owner, DISPID dispid, REFIID riid, LCID lcid,
                            WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argErr);

// Calls one member of one kind directly through the object's vtable: converts the arguments
// to the parameter types, supplies defaults and missing optional arguments, and passes a place
// for the return value. DISP_E_MEMBERNOTFOUND when the member has no description for the kind,
// DISP_E_BADPARAMCOUNT for a missing required argument, DISP_E_TYPEMISMATCH (argErr = the
// parameter index) for an argument that cannot be converted; otherwise the member's HRESULT.
// The result VARIANT is valid afterwards: the member's value on success, VT_EMPTY on failure.
HRESULT InvokeFuncDesc(TypeInfoHolder& holder, IUnknown* object, DISPID dispid, INVOKEKIND kind, LCID lcid,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argErr);
