#pragma once
// Process statics of the settings store that callers may ask about.

namespace AUX::CAB {

// At program exit: releases the built tables of named-value descriptors given in code.
void ReleaseStaticValueNames();
// Whether the static named-value state is set up (and not yet released).
bool StaticValueNamesAlive() noexcept;

}  // namespace AUX::CAB
