#pragma once
// Which registry key a container's stamp is the last-write time of. A stamp tells the
// incremental save that a key still holds what the container last wrote or read there, but only
// for that key: after the container was saved to
// or loaded from another key, its stamp and its change flags describe that other key. The key
// is kept as a digest of its full registry name, recorded by the save that took the stamp; any
// other setting of the stamp forgets it.
#include <cstdint>

namespace AUX::CAB {

class DataItemT;

// The digest of the key the container's stamp belongs to; 0 when it is not known (and for
// items that are no containers).
uint64_t StampKeyOf(DataItemT* container) noexcept;
// Records the key the container's current stamp belongs to (items that are no containers
// ignore it).
void SetStampKey(DataItemT* container, uint64_t key) noexcept;

// Digests of key names: a key's full name (as the registry reports it), and a sub-key's from
// its parent's digest and its own name, so that both give the same digest for the same key.
// Registry names are compared without regard to case. 0 for a null parent digest.
uint64_t KeyNameDigest(const wchar_t* name, uint32_t length) noexcept;
uint64_t SubKeyDigest(uint64_t parent, const wchar_t* name, uint32_t length) noexcept;

}  // namespace AUX::CAB
