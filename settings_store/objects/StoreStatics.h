#pragma once
// Process statics of the settings store that callers may ask about.

class TypeInfoHolder;

namespace AUX::CAB {

// The type-information holders of ICabTemplate, ICabItem and ICabStore.
TypeInfoHolder& CabTemplateTypeInfo();
TypeInfoHolder& CabItemTypeInfo();
TypeInfoHolder& CabStoreTypeInfo();

// At program exit: releases the built tables of named-value descriptors given in code.
void ReleaseStaticValueNames();
// Whether the static named-value state is set up (and not yet released).
bool StaticValueNamesAlive() noexcept;

}  // namespace AUX::CAB
