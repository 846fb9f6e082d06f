#pragma once
// Simple MAPI session handles are pointer-sized in the host but cross the broker interface as
// 32 bits, so the client never sees a real handle: it gets a cookie that fits in 31 bits, and
// the broker keeps the table from cookies to handles. Cookie 0 stands for "no session". Each
// session counts the calls of the library that use it right now.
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

  // A call of the library starts or ends using the session of `cookie` (nothing for 0 or an
  // unknown cookie); every BeginUse is ended by one EndUse.
  void BeginUse(ULONG_PTR cookie) noexcept;
  void EndUse(ULONG_PTR cookie) noexcept;
  // How many calls use the session now (0 for 0 or an unknown cookie).
  uint32_t Uses(ULONG_PTR cookie) const noexcept;

 private:
  struct Entry {
    uint32_t cookie;
    ULONG_PTR handle;
    uint32_t uses;
  };
  bool Taken(uint32_t cookie) const noexcept;
  Entry* Of(ULONG_PTR cookie) noexcept;
  const Entry* Of(ULONG_PTR cookie) const noexcept;

  std::vector<Entry> entries_;
  uint32_t lastCookie_ = 0;
};
