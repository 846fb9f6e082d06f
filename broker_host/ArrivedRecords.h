#pragma once
// The records whose memory the unmarshalling routines own in this thread: those they filled from
// a request, and those the broker hands to them for a reply. A top-level array parameter
// (MAPIAddress's recipients) arrives with its count as a separate parameter that the stub
// neither compares with the array nor uses when it frees the array; so the host checks the count
// against the run of records that arrived as that array, and the freeing routine frees only
// records of this list (never memory past the end of an array that arrived shorter).
#include <cstddef>

namespace broker_host {

void NoteArrivedRecord(const void* record) noexcept;
// True when the record was noted (and is now forgotten).
bool ForgetArrivedRecord(const void* record) noexcept;
// The number of records of `stride` bytes from `first` that arrived one after another as one
// array (0 when `first` is not a noted record).
size_t ArrivedRun(const void* first, size_t stride) noexcept;

}  // namespace broker_host
