#pragma once
// The records whose memory the unmarshalling routines own in this thread: those they filled from
// a request, and those the broker hands to them for a reply. MAPIAddress's recipients arrive as
// one counted record whose routine notes each recipient it read; the broker checks the count it
// is given against the run of records that arrived as that array (a caller in the host's own
// process passes records that were never noted), and the freeing routines forget what they free.
#include <cstddef>

namespace broker_host {

void NoteArrivedRecord(const void* record) noexcept;
// True when the record was noted (and is now forgotten).
bool ForgetArrivedRecord(const void* record) noexcept;
// The number of records of `stride` bytes from `first` that arrived one after another as one
// array (0 when `first` is not a noted record).
size_t ArrivedRun(const void* first, size_t stride) noexcept;

}  // namespace broker_host
