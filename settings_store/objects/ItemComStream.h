#pragma once
// A Stream item's value and COM streams: the item's content handed out as an IStream, and an
// IStream's content taken in as the item's value.
#include <objidl.h>

namespace AUX::CAB {

class DataItemT;

// Replaces the Stream item's content with the IStream's whole content, read from its start:
// the item's stream ends up exactly that long (no old tail survives) and the change is counted
// (flags 0x11, the store's counter bumped once). False when the item is no Stream item, the
// IStream is null or cannot be read, or the copy fails.
bool LoadItemStreamFromIStream(DataItemT* item, IStream* source) noexcept;

// A new COM stream over a clone of the item's stream (its own position, starting at 0), with
// one reference for the caller. The clone shares the item's bytes, so a write or a resize
// through the COM stream (or a clone of it) changes the item: it is counted as a change of the
// item (flags 0x11, the store's counter) while the item exists. False (and *out null) when the
// item is no Stream item or the stream or its object cannot be made.
bool GetItemStreamAsIStream(IStream** out, DataItemT* item) noexcept;

}  // namespace AUX::CAB
