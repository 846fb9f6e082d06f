#pragma once
// Paths of the settings store: "a.b", "list[3]", "a[1][2]", "[3].x". A name segment runs up to
// the next '.', '[' or the end (a '.' ends it and starts the next segment, so empty names
// exist); an index segment is '[' decimal digits ']' ("[]" is 0). A name may be followed
// directly by index segments, and a path may start with one. Characters after a ']' that are
// not '.' or '[' are skipped. Invalid: an empty path, a '.' or any other non-digit inside
// brackets, a missing ']', a ']' without '[', and an index above 2147483647.
#include <cstdint>

#include "kmrt/KMArray.h"

namespace AUX::CAB {

class DataItemT;

struct PathSegment {
  const wchar_t* name;  // into the path text; null for an index segment
  uint32_t value;       // the name's length, or the index
  bool IsIndex() const noexcept { return name == nullptr; }
};

// Calls onSegment(segment) for each segment in order while it returns true. False for an
// invalid path (segments before the fault may have been reported) or when onSegment stopped.
template <class OnSegment>
bool ParseItemPath(const wchar_t* path, uint32_t length, OnSegment&& onSegment) noexcept;

// The segments of a path; false (and a partial list) for an invalid path.
bool SplitItemPath(const wchar_t* path, uint32_t length, KMArray<PathSegment>& out) noexcept;

// The lookup walk over the path text from the item (its ResolveAs(0)); never creates
// anything. Null for a missing member, a syntax error or an empty path.
DataItemT* LookupItemPath(DataItemT* item, const wchar_t* path, uint32_t length) noexcept;

// The creating walk over split segments: intermediate containers are made as the next segment
// needs (a dictionary before a name, an array before an index), the last step asks for `type`.
// When the last step fails: null with `exact`; otherwise, with a type, the last segment is
// stepped again with type 0, so an existing member of another type is returned.
DataItemT* WalkItemPath(DataItemT* item, const KMArray<PathSegment>& segments, int32_t type, bool exact) noexcept;

// ---------------------------------------------------------------------------------------------

template <class OnSegment>
bool ParseItemPath(const wchar_t* path, uint32_t length, OnSegment&& onSegment) noexcept {
  if (!path || length == 0) return false;
  uint32_t i = 0;
  bool atName = path[0] != L'[';
  for (;;) {
    if (atName) {
      const uint32_t start = i;
      while (i < length && path[i] != L'.' && path[i] != L'[') {
        if (path[i] == L']') return false;
        ++i;
      }
      if (!onSegment(PathSegment{path + start, i - start})) return false;
      if (i == length) return true;
      if (path[i] == L'.') {
        ++i;  // a '.' at the end leaves an empty last name
        continue;
      }
    }
    // path[i] == '[': one index segment, then anything up to the next '.' or '[' is skipped.
    ++i;
    uint32_t index = 0;
    for (;; ++i) {
      if (i == length) return false;
      const wchar_t c = path[i];
      if (c == L']') break;
      if (c < L'0' || c > L'9') return false;
      if (index > (0x7FFFFFFFu - (uint32_t)(c - L'0')) / 10) return false;  // above 2147483647
      index = index * 10 + (uint32_t)(c - L'0');
    }
    ++i;
    if (!onSegment(PathSegment{nullptr, index})) return false;
    while (i < length && path[i] != L'.' && path[i] != L'[') ++i;
    if (i == length) return true;
    if (path[i] == L'.') {
      ++i;
      atName = true;
    } else {
      atName = false;
    }
  }
}

}  // namespace AUX::CAB
