#include "broker_host/mail/MapiSessionTable.h"

namespace {
constexpr uint32_t kLargestCookie = 0x7FFFFFFF;  // the same value whether the wire extends by sign or by zero
}

bool MapiSessionTable::InUse(uint32_t cookie) const noexcept {
  for (const Entry& e : entries_) {
    if (e.cookie == cookie) return true;
  }
  return false;
}

ULONG_PTR MapiSessionTable::Add(ULONG_PTR handle) noexcept {
  if (entries_.size() >= kLargestCookie) return 0;
  uint32_t cookie = lastCookie_;
  do {
    cookie = cookie >= kLargestCookie ? 1 : cookie + 1;
  } while (InUse(cookie));
  try {
    entries_.push_back({cookie, handle});
  } catch (...) {
    return 0;
  }
  lastCookie_ = cookie;
  return cookie;
}

bool MapiSessionTable::Find(ULONG_PTR cookie, ULONG_PTR& handle) const noexcept {
  handle = 0;
  if (cookie == 0) return true;
  for (const Entry& e : entries_) {
    if (e.cookie == cookie) {
      handle = e.handle;
      return true;
    }
  }
  return false;
}

void MapiSessionTable::Remove(ULONG_PTR cookie) noexcept {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->cookie == cookie) {
      entries_.erase(it);
      return;
    }
  }
}
