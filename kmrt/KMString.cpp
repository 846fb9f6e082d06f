/*
 * Implements the owned wide string and its 8-bit twin over the runtime's allocator, plus
 * formatting, path-separator and case-insensitive comparison helpers. Writers follow one pattern:
 * work out the length, check it against the limit, obtain room, copy, then set length and
 * terminator, so a refused allocation is noticed before the text changes. Assignments allocate
 * exactly, while appends and formatting normally go through RoundedAllocation to leave spare room.
 * Source text may lie inside the destination's own buffer, so several methods copy it aside or
 * remember its offset before the buffer can move.
 */
#include "kmrt/KMString.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <utility>

#include "kmrt/KMMemory.h"

namespace {

const wchar_t kEmpty[1] = {0};

// Allocation (in characters, terminator included) of the rounded rule for a needed length n.
uint32_t RoundedAllocation(uint32_t n) {
  // Near the limit rounding up would give 0x40000000, so the allocation stops at 0x3FFFFFFF, which
  // is kMaxLength plus the terminator.
  if (n + 1 > 0x3FFFFFE0u) return 0x3FFFFFFFu;
  // The smallest multiple of 32 greater than n, so the terminator fits: 31 gives 32, and 32 gives
  // 64.
  return (n + 32) & ~31u;
}

bool Inside(const wchar_t* p, const wchar_t* buffer, uint32_t capacity) {
  // The upper bound is inclusive because the terminator's slot at index capacity also belongs to
  // the buffer.
  return buffer && p >= buffer && p <= buffer + capacity;
}

}  // namespace

uint32_t KMTextLength(const wchar_t* text, int32_t length) noexcept {
  if (!text) return 0;
  // A non-negative length is taken on trust: the text is not searched for an earlier terminator,
  // so that many characters must be readable.
  return length < 0 ? (uint32_t)wcslen(text) : (uint32_t)length;
}

KMString& KMString::operator=(KMString&& other) noexcept {
  if (this != &other) {
    // After the free this string holds null and zeros, so the swaps leave other as a valid empty
    // string.
    Free();
    std::swap(buffer_, other.buffer_);
    std::swap(length_, other.length_);
    std::swap(capacity_, other.capacity_);
  }
  return *this;
}

void KMString::Free() noexcept {
  KMFree(buffer_);
  buffer_ = nullptr;
  length_ = capacity_ = 0;
}

const wchar_t* KMString::Text() const noexcept { return buffer_ ? buffer_ : kEmpty; }

// The new owner must release the result with KMFree; it is null when the string had no buffer.
wchar_t* KMString::Detach() noexcept {
  wchar_t* b = buffer_;
  buffer_ = nullptr;
  length_ = capacity_ = 0;
  return b;
}

// Leaves length_ alone, so a caller that asks for less than the current text must set the length
// and terminator straight afterwards, as Assign does.
bool KMString::Reallocate(uint32_t characters) noexcept {
  const bool first = buffer_ == nullptr;
  void* fresh = KMRealloc(buffer_, (size_t)characters * sizeof(wchar_t));
  if (!fresh) return false;
  buffer_ = (wchar_t*)fresh;
  capacity_ = characters - 1;
  if (first) buffer_[0] = 0;  // a new buffer holds the empty text until something is written
  return true;
}

bool KMString::EnsureRounded(uint32_t n) noexcept {
  if (n > kMaxLength) return false;
  // The buffer test matters for n = 0: a null buffer has capacity 0 but no place for a terminator,
  // so it must still be allocated.
  if (buffer_ && capacity_ >= n) return true;
  return Reallocate(RoundedAllocation(n));
}

bool KMString::Grow(uint32_t n, bool round) noexcept {
  if (n > kMaxLength) return false;
  if (buffer_ && capacity_ >= n) return true;
  return round ? Reallocate(RoundedAllocation(n)) : Reallocate(n + 1);
}

bool KMString::Assign(const wchar_t* text, int32_t length) noexcept {
  const uint32_t n = KMTextLength(text, length);
  if (n == 0) {
    Free();
    return true;
  }
  // Checked before the general overlap case, so shortening works in place without allocating. An n
  // at or above the current length changes nothing.
  if (text == buffer_) {  // truncation of the own text
    if (n < length_) {
      buffer_[n] = 0;
      length_ = n;
    }
    return true;
  }
  if (n > kMaxLength) return false;
  if (Inside(text, buffer_, capacity_)) {  // a part of the own text: copy before the buffer moves
    KMString copy(text, (int32_t)n);
    // n is above zero here, so an empty copy means that its allocation failed; this string is
    // still untouched.
    if (copy.IsEmpty()) return false;
    *this = std::move(copy);
    return true;
  }
  if (!Reallocate(n + 1)) return false;
  std::memcpy(buffer_, text, n * sizeof(wchar_t));
  buffer_[n] = 0;
  length_ = n;
  return true;
}

KMString& KMString::AssignString(const KMString& other) noexcept {
  // The stored length is passed, so characters after an embedded NUL are copied too. A failed copy
  // is not reported and leaves the old text.
  if (this != &other) Assign(other.buffer_, (int32_t)other.length_);
  return *this;
}

KMString& KMString::AssignText(const wchar_t* text) noexcept {
  Assign(text, -1);
  return *this;
}

bool KMString::AssignAnsi(const char* text, int32_t length) noexcept {
  const int bytes = !text ? 0 : length < 0 ? (int)strlen(text) : length;
  // The first call only measures. Zero bytes are kept away from it because the API treats a zero
  // length as an error.
  const int n = bytes ? MultiByteToWideChar(CP_ACP, 0, text, bytes, nullptr, 0) : 0;
  if (n <= 0) {
    Free();
    return true;
  }
  if ((uint32_t)n > kMaxLength) return false;
  if (!Reallocate((uint32_t)n + 1)) return false;
  MultiByteToWideChar(CP_ACP, 0, text, bytes, buffer_, n);
  // The conversion was given a byte count without a terminator, so it wrote none.
  buffer_[n] = 0;
  length_ = (uint32_t)n;
  return true;
}

bool KMString::AppendGrow(const wchar_t* text, int32_t length, bool round) noexcept {
  const uint32_t n = KMTextLength(text, length);
  if (n == 0) return true;
  // Written as a subtraction so that the sum below cannot overflow; length_ is at most kMaxLength.
  if (n > kMaxLength - length_) return false;
  const uint32_t total = length_ + n;
  // The text may lie in the own buffer, which may move: keep its offset.
  const bool own = Inside(text, buffer_, capacity_);
  const size_t offset = own ? (size_t)(text - buffer_) : 0;
  if (!Grow(total, round)) return false;
  // Appending "abc" to itself keeps offset 0 and n = 3, so after a move the text is found again in
  // the new buffer and the result is "abcabc".
  if (own) text = buffer_ + offset;
  std::memmove(buffer_ + length_, text, n * sizeof(wchar_t));
  length_ = total;
  buffer_[length_] = 0;
  return true;
}

bool KMString::Append(const wchar_t* text, int32_t length) noexcept { return AppendGrow(text, length, true); }

bool KMString::AppendChar(wchar_t ch, uint32_t count) noexcept {
  if (count == 0) return true;
  // The limit is tested first, so the sum passed to EnsureRounded cannot wrap around.
  if (count > kMaxLength - length_ || !EnsureRounded(length_ + count)) return false;
  for (uint32_t i = 0; i < count; ++i) buffer_[length_ + i] = ch;
  length_ += count;
  buffer_[length_] = 0;
  return true;
}

bool KMString::AppendAnsi(const char* text, int32_t length) noexcept {
  const int bytes = !text ? 0 : length < 0 ? (int)strlen(text) : length;
  const int n = bytes ? MultiByteToWideChar(CP_ACP, 0, text, bytes, nullptr, 0) : 0;
  if (n <= 0) return true;
  if ((uint32_t)n > kMaxLength - length_ || !EnsureRounded(length_ + (uint32_t)n)) return false;
  MultiByteToWideChar(CP_ACP, 0, text, bytes, buffer_ + length_, n);
  length_ += (uint32_t)n;
  buffer_[length_] = 0;
  return true;
}

bool KMString::Reserve(uint32_t n) noexcept {
  if (capacity_ >= n) return true;  // also Reserve(0) of an empty string: nothing to allocate
  return EnsureRounded(n);
}

bool KMString::SetLength(uint32_t n) noexcept {
  if (n > kMaxLength) return false;
  // A null string set to length 0 skips this and stays unallocated. When the length grows, the
  // characters past the old terminator are not initialised and are the caller's to fill.
  if (n > capacity_ && !EnsureRounded(n)) return false;
  length_ = n;
  if (buffer_) buffer_[n] = 0;
  return true;
}

bool KMString::Equals(const KMString& other) const noexcept {
  // Lengths are compared first and embedded NULs count, unlike in CompareText, which stops at the
  // first one.
  return length_ == other.length_ && std::memcmp(Text(), other.Text(), length_ * sizeof(wchar_t)) == 0;
}

int KMString::CompareText(const wchar_t* text) const noexcept {
  const wchar_t* mine = Text();
  if (text == nullptr) text = L"";
  while (*mine && *mine == *text) ++mine, ++text;
  // The result is the difference of the first unequal units: "ab" against "abc" gives 0 - 99 =
  // -99.
  return (int)(uint16_t)*mine - (int)(uint16_t)*text;
}

bool KMFormatV(KMString& out, const wchar_t* format, va_list args) noexcept {
  // Short results are formatted on the stack first: one formatting pass, and the string's own
  // text may be an argument because the buffer is written only after the arguments are read.
  constexpr int kStackChars = 512;
  wchar_t stack[kStackChars];
  va_list first;
  // Each formatting pass consumes its argument list, so the first two work on copies and args
  // itself is left for the last.
  va_copy(first, args);
  const int quick = _vsnwprintf(stack, kStackChars, format, first);
  va_end(first);
  // A result of exactly 512 characters fills the array without a terminator and is sent to the
  // long path, as is the negative value for text that does not fit.
  if (quick >= 0 && quick < kStackChars) {
    if (quick == 0) return out.SetLength(0);
    if (!out.EnsureRounded((uint32_t)quick)) return false;
    std::memcpy(out.buffer_, stack, (size_t)quick * sizeof(wchar_t));
    out.buffer_[quick] = 0;
    out.length_ = (uint32_t)quick;
    return true;
  }
  va_list count_args;
  va_copy(count_args, args);
  const int count = _vscwprintf(format, count_args);
  va_end(count_args);
  if (count < 0) return false;
  if (count == 0) return out.SetLength(0);
  if ((uint32_t)count > KMString::kMaxLength) return false;
  // Formatted into a buffer of its own: an argument may be the string's own text.
  KMString fresh;
  // The replacement is at least as roomy as the old buffer: 600 characters need 608, but an old
  // capacity of 1023 gives 1024.
  const uint32_t allocation = out.capacity_ >= (uint32_t)count ? out.capacity_ + 1 : RoundedAllocation((uint32_t)count);
  if (!fresh.Reallocate(allocation)) return false;
  int written = _vsnwprintf(fresh.buffer_, (size_t)count + 1, format, args);
  if (written < 0) written = 0;
  fresh.buffer_[written] = 0;
  fresh.length_ = (uint32_t)written;
  // The old buffer is freed only here, after the arguments that may point into it have been read.
  out = std::move(fresh);
  return true;
}

bool KMFormat(KMString& out, const wchar_t* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  const bool ok = KMFormatV(out, format, args);
  va_end(args);
  return ok;
}

KMString KMFormatString(const wchar_t* format, ...) noexcept {
  KMString result;
  va_list args;
  va_start(args, format);
  // A failed format and an empty result look the same to the caller: a string with no buffer.
  if (!KMFormatV(result, format, args)) result.Free();
  va_end(args);
  if (result.IsEmpty()) result.Free();
  return result;
}

const wchar_t* KMAppendSeparator(KMString& text, wchar_t separator) noexcept {
  if (text.IsEmpty()) return text.Text();
  wchar_t& last = text.Buffer()[text.Length() - 1];
  // Either slash counts as a separator and is overwritten, so "a/" with a backslash as separator
  // keeps its length. Only the last character is examined, and an empty text stays empty.
  if (last == L'\\' || last == L'/')
    last = separator;
  else
    text.AppendChar(separator);
  return text.Text();
}

bool KMEndWithSeparator(KMString& text, wchar_t separator) noexcept {
  KMAppendSeparator(text, separator);
  // The last character is looked at again because KMAppendSeparator does not report a failed
  // append.
  return !text.IsEmpty() && text.Text()[text.Length() - 1] == separator;
}

// Returns -1, 0 or 1 and does not stop at a NUL, so both texts must have count readable
// characters.
int KMCompareNoCase(const wchar_t* a, const wchar_t* b, uint32_t count) noexcept {
  uint32_t i = 0;
  while (i < count) {
    const wchar_t ca = a[i], cb = b[i];
    const bool asciiA = ca < 128, asciiB = cb < 128;
    // A character below 128 sorts before one at or above it, without any case conversion.
    if (asciiA != asciiB) return asciiA ? -1 : 1;
    if (asciiA) {
      // Letters are folded upwards, so "a" (65 after folding) sorts before "_" (95).
      const wchar_t ua = (ca >= L'a' && ca <= L'z') ? ca - 32 : ca;
      const wchar_t ub = (cb >= L'a' && cb <= L'z') ? cb - 32 : cb;
      if (ua != ub) return ua < ub ? -1 : 1;
      ++i;
      continue;
    }
    // From the first pair of non-ASCII characters, up to 16 are copied and uppercased together,
    // leaving the inputs unmodified. ASCII characters inside the chunk go through the same
    // conversion.
    wchar_t chunkA[16], chunkB[16];
    const uint32_t n = count - i < 16 ? count - i : 16;
    std::memcpy(chunkA, a + i, n * sizeof(wchar_t));
    std::memcpy(chunkB, b + i, n * sizeof(wchar_t));
    CharUpperBuffW(chunkA, n);
    CharUpperBuffW(chunkB, n);
    for (uint32_t k = 0; k < n; ++k)
      if (chunkA[k] != chunkB[k]) return chunkA[k] < chunkB[k] ? -1 : 1;
    i += n;
  }
  return 0;
}

// ---- KMStringA ----

void KMStringA::Free() noexcept {
  KMFree(buffer_);
  buffer_ = nullptr;
  length_ = capacity_ = 0;
}

bool KMStringA::Assign(const char* text, int32_t length) noexcept {
  const uint32_t n = !text ? 0 : length < 0 ? (uint32_t)strlen(text) : (uint32_t)length;
  if (n == 0) {
    Free();
    return true;
  }
  if (text == buffer_) {
    if (n < length_) {
      buffer_[n] = 0;
      length_ = n;
    }
    return true;
  }
  if (n > kMaxLength) return false;
  // The new block is filled before the old one is freed, so text may point into the middle of this
  // string, and a failed allocation keeps the old content.
  char* fresh = (char*)KMAlloc((size_t)n + 1);
  if (!fresh) return false;
  std::memcpy(fresh, text, n);
  fresh[n] = 0;
  KMFree(buffer_);
  buffer_ = fresh;
  length_ = capacity_ = n;
  return true;
}

bool KMStringA::SetLength(uint32_t n) noexcept {
  if (n > kMaxLength) return false;
  // Growth is exact, n bytes plus the terminator, so repeated small increases reallocate each
  // time.
  if (n > capacity_) {
    char* grown = (char*)KMRealloc(buffer_, (size_t)n + 1);
    if (!grown) return false;
    buffer_ = grown;
    capacity_ = n;
  }
  length_ = n;
  if (buffer_) buffer_[n] = 0;
  return true;
}

bool KMStringA::AssignWide(KMStringRef ref) noexcept {
  const uint32_t n = KMTextLength(ref.text, ref.length);
  if (n == 0) {
    Free();
    return true;
  }
  // Measured first because one wide character may become several bytes. A conversion that yields
  // nothing empties the string and still returns true.
  const int bytes = WideCharToMultiByte(CP_ACP, 0, ref.text, (int)n, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) {
    Free();
    return true;
  }
  char* fresh = (char*)KMAlloc((size_t)bytes + 1);
  if (!fresh) return false;
  WideCharToMultiByte(CP_ACP, 0, ref.text, (int)n, fresh, bytes, nullptr, nullptr);
  fresh[bytes] = 0;
  KMFree(buffer_);
  buffer_ = fresh;
  length_ = capacity_ = (uint32_t)bytes;
  return true;
}
