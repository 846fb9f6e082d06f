#pragma once
// The runtime's owned, growable UTF-16 string and its relatives. Operations that can fail
// return false (or an empty result) and leave the string as it was; nothing throws.
//
// Invariants: a null buffer reads as "" with length 0 and capacity 0; an existing buffer
// holds a NUL at index length; length <= capacity <= KMString::kMaxLength.
// Growth: assignment allocates exactly; append, reserve, set-length and formatting round the
// allocation up to the next multiple of 32 characters above the needed length.
#include <cstdarg>
#include <cstdint>

struct KMStringRef {
  const wchar_t* text = nullptr;  // null reads as ""
  int32_t length = -1;            // negative: up to the terminator
};

class KMString {
 public:
  static constexpr uint32_t kMaxLength = 0x3FFFFFFE;

  KMString() noexcept = default;
  KMString(const wchar_t* text, int32_t length = -1) noexcept { Assign(text, length); }
  explicit KMString(KMStringRef ref) noexcept { Assign(ref.text, ref.length); }
  KMString(const KMString& other) noexcept { AssignString(other); }
  KMString(KMString&& other) noexcept : buffer_(other.buffer_), length_(other.length_), capacity_(other.capacity_) {
    other.buffer_ = nullptr; other.length_ = other.capacity_ = 0;
  }
  KMString& operator=(const KMString& other) noexcept { return AssignString(other); }
  KMString& operator=(KMString&& other) noexcept;
  ~KMString() { Free(); }

  void Free() noexcept;
  bool Assign(const wchar_t* text, int32_t length = -1) noexcept;
  KMString& AssignString(const KMString& other) noexcept;
  KMString& AssignText(const wchar_t* text) noexcept;
  bool AssignAnsi(const char* text, int32_t length = -1) noexcept;

  bool Append(const wchar_t* text, int32_t length = -1) noexcept;
  bool AppendGrow(const wchar_t* text, int32_t length, bool round) noexcept;
  bool Grow(uint32_t n, bool round) noexcept;
  bool AppendChar(wchar_t ch, uint32_t count = 1) noexcept;
  void AppendString(const KMString& other) noexcept { Append(other.buffer_, (int32_t)other.length_); }
  void AppendRef(KMStringRef ref) noexcept { Append(ref.text, ref.length); }
  bool AppendAnsi(const char* text, int32_t length = -1) noexcept;
  bool Reserve(uint32_t n) noexcept;
  bool SetLength(uint32_t n) noexcept;
  bool Equals(const KMString& other) const noexcept;
  // Compares with a NUL-terminated text code unit by code unit, as wcscmp does (negative, 0,
  // positive); a missing text counts as empty.
  int CompareText(const wchar_t* text) const noexcept;

  const wchar_t* Text() const noexcept;  // never null
  wchar_t* Buffer() noexcept { return buffer_; }
  uint32_t Length() const noexcept { return length_; }
  uint32_t Capacity() const noexcept { return capacity_; }
  bool IsEmpty() const noexcept { return length_ == 0; }
  KMStringRef Ref() const noexcept { return {Text(), (int32_t)length_}; }
  // Hands the buffer over to a new owner: the string becomes empty.
  wchar_t* Detach() noexcept;

 private:
  friend bool KMFormatV(KMString&, const wchar_t*, va_list) noexcept;
  bool Reallocate(uint32_t characters) noexcept;  // buffer of exactly `characters` (terminator included)
  bool EnsureRounded(uint32_t n) noexcept;

  wchar_t* buffer_ = nullptr;
  uint32_t length_ = 0;
  uint32_t capacity_ = 0;
};

// The 8-bit twin, used by the error-text code. Exact growth only.
class KMStringA {
 public:
  static constexpr uint32_t kMaxLength = 0x7FFFFFFE;

  KMStringA() noexcept = default;
  KMStringA(const KMStringA&) = delete;
  KMStringA& operator=(const KMStringA&) = delete;
  ~KMStringA() { Free(); }

  void Free() noexcept;
  bool Assign(const char* text, int32_t length = -1) noexcept;
  // Fills the string from a wide text (ANSI code page).
  bool AssignWide(KMStringRef ref) noexcept;
  // Sets the length to `n` (growing the buffer, keeping its bytes), with the terminator at `n`.
  bool SetLength(uint32_t n) noexcept;
  const char* Text() const noexcept { return buffer_ ? buffer_ : ""; }
  char* Buffer() noexcept { return buffer_; }
  uint32_t Length() const noexcept { return length_; }
  uint32_t Capacity() const noexcept { return capacity_; }

 private:
  char* buffer_ = nullptr;
  uint32_t length_ = 0;
  uint32_t capacity_ = 0;
};

// Length of a (text, length) pair under the runtime's rules: null is empty, negative means
// up to the terminator.
uint32_t KMTextLength(const wchar_t* text, int32_t length) noexcept;

// printf-style formatting with the C runtime's legacy wide specifiers: in a wide format %s and
// %ls take a wide string, %hs an 8-bit string.
bool KMFormat(KMString& out, const wchar_t* format, ...) noexcept;
bool KMFormatV(KMString& out, const wchar_t* format, va_list args) noexcept;
KMString KMFormatString(const wchar_t* format, ...) noexcept;

const wchar_t* KMAppendSeparator(KMString& text, wchar_t separator) noexcept;
// KMAppendSeparator, telling whether the text now ends in the separator (false for an empty
// text and when the separator could not be appended).
bool KMEndWithSeparator(KMString& text, wchar_t separator) noexcept;
int KMCompareNoCase(const wchar_t* a, const wchar_t* b, uint32_t count) noexcept;
