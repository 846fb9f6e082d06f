/*
 * Maps small cookies to session handles in an unsorted vector that is searched from the front.
 * Cookies are handed out in rising order and wrap around, so a removed one is not reused at once.
 * Pointers from Of hold only until the next Add, Remove or Clear. Remove ignores the use count, so
 * callers check Uses first.
 */
#include "broker_host/mail/MapiSessionTable.h"

namespace {
constexpr uint32_t kLargestCookie = 0x7FFFFFFF;  // the same value whether the wire extends by sign or by zero
}

bool MapiSessionTable::Taken(uint32_t cookie) const noexcept {
  for (const Entry& e : entries_) {
    if (e.cookie == cookie) return true;
  }
  return false;
}

ULONG_PTR MapiSessionTable::Add(ULONG_PTR handle) noexcept {
  // A full table is refused here because the loop below ends only if some cookie is free.
  if (entries_.size() >= kLargestCookie) return 0;
  uint32_t cookie = lastCookie_;
  do {
    // Wraps from the largest cookie to 1, passing over 0. After cookies 1 and 2, the next is 3
    // even if 1 was removed.
    cookie = cookie >= kLargestCookie ? 1 : cookie + 1;
  } while (Taken(cookie));
  try {
    entries_.push_back({cookie, handle, 0});
  } catch (...) {
    return 0;
  }
  lastCookie_ = cookie;
  return cookie;
}

MapiSessionTable::Entry* MapiSessionTable::Of(ULONG_PTR cookie) noexcept {
  if (cookie == 0) return nullptr;
  for (Entry& e : entries_) {
    if (e.cookie == cookie) return &e;
  }
  return nullptr;
}

const MapiSessionTable::Entry* MapiSessionTable::Of(ULONG_PTR cookie) const noexcept {
  return const_cast<MapiSessionTable*>(this)->Of(cookie);
}

bool MapiSessionTable::Find(ULONG_PTR cookie, ULONG_PTR& handle) const noexcept {
  handle = 0;
  if (cookie == 0) return true;
  const Entry* e = Of(cookie);
  if (!e) return false;
  handle = e->handle;
  return true;
}

void MapiSessionTable::BeginUse(ULONG_PTR cookie) noexcept {
  if (Entry* e = Of(cookie)) ++e->uses;
}

void MapiSessionTable::EndUse(ULONG_PTR cookie) noexcept {
  Entry* e = Of(cookie);
  // The test for zero keeps an unmatched call from wrapping the unsigned count.
  if (e && e->uses > 0) --e->uses;
}

uint32_t MapiSessionTable::Uses(ULONG_PTR cookie) const noexcept {
  const Entry* e = Of(cookie);
  return e ? e->uses : 0;
}

void MapiSessionTable::Remove(ULONG_PTR cookie) noexcept {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->cookie == cookie) {
      entries_.erase(it);
      return;
    }
  }
}
