#pragma once
// Simple MAPI session handles are pointer-sized in the host but cross the broker interface as
// 32 bits, so the client never sees a real handle: it gets a cookie that fits in 31 bits, and
// the broker keeps the table from cookies to handles. Cookie 0 stands for "no session".
#include <windows.h>

#include <cstdint>
#include <vector>

class MapiSessionTable {
 public:
  // A new cookie for `handle`, or 0 when the table cannot take it.
  ULONG_PTR Add(ULONG_PTR handle) noexcept;
  // The handle of a cookie; cookie 0 gives handle 0. False for a cookie that is not in the table.
  bool Find(ULONG_PTR cookie, ULONG_PTR& handle) const noexcept;
  void Remove(ULONG_PTR cookie) noexcept;
  void Clear() noexcept { entries_.clear(); }
  size_t Count() const noexcept { return entries_.size(); }

 private:
  struct Entry {
    uint32_t cookie;
    ULONG_PTR handle;
  };
  bool InUse(uint32_t cookie) const noexcept;

  std::vector<Entry> entries_;
  uint32_t lastCookie_ = 0;
};
