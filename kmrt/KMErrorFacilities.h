#pragma once
// The registry of error facilities: each registered facility owns a range of in-house result
// codes and has a name and, optionally, a table of message texts. The registry does not copy
// the rows or the name; they must outlive the registration (programs register static tables).
//
// The process-wide registry is set up before the program's other statics that register
// facilities; the five built-in facilities (0 "Common", 1 "Memory subsystem", 2 "IO subsystem",
// 13 "Frame buffer", 511 "Operating system") join at the first registration of the process.
#include <cstdint>

#include "kmrt/KMArray.h"
#include "kmrt/KMCriticalSection.h"
#include "kmrt/KMResult.h"

class KMString;

// One message row: matches when `code` equals bits 15-0 of the code looked up. Texts are
// 8-bit, in the ANSI code page.
struct KMErrorRow {
  int32_t code;
  const char* text;
};

struct KMErrorFacility {
  uint32_t facility;
  const KMErrorRow* rows;  // may be null
  int32_t rowCount;
  const char* name;
};

static_assert(sizeof(KMErrorRow) == 2 * sizeof(void*), "{int32 code; text}");
static_assert(sizeof(KMErrorFacility) == 4 * sizeof(void*), "{facility; rows; row count; name}");

class KMErrorRegistry {
 public:
  static constexpr uint32_t kMaxEntries = 0x7FFFFFF;

  KMErrorRegistry() noexcept = default;
  KMErrorRegistry(const KMErrorRegistry&) = delete;
  KMErrorRegistry& operator=(const KMErrorRegistry&) = delete;

  // The registry of the process.
  static KMErrorRegistry& Process() noexcept;

  // Adds a facility, keeping the entries sorted; a facility already present keeps its first
  // registration (S_OK). KMR_F_OUT_OF_MEMORY when the entry cannot be stored.
  KMResult Register(uint32_t facility, const KMErrorRow* rows, int32_t rowCount, const char* name) noexcept;
  // Removes a facility; an absent one is ignored.
  KMResult Unregister(uint32_t facility) noexcept;

  // Under the lock: the text of bits 15-0 of `code` in the facility's rows, else in the common
  // table, widened into `out`. False (out untouched) when neither has it.
  bool FindText(uint32_t facility, uint32_t code, KMString& out) noexcept;
  // Under the lock: the name of a registered facility when it has at least one character.
  bool FindName(uint32_t facility, KMString& out) noexcept;

  int32_t LanguageId() const noexcept { return languageId_; }
  uint32_t Count() noexcept;

 private:
  // Index of the facility, or of the place where it belongs; `found` tells which.
  uint32_t Search(uint32_t facility, bool& found) const noexcept;
  bool Insert(const KMErrorFacility& entry) noexcept;

  KMArray<KMErrorFacility> entries_;
  KMCriticalSection lock_;
  int32_t languageId_ = 0;
  bool builtinsPending_ = true;
};

// The same on the process's registry.
KMResult KMRegisterErrorFacility(uint32_t facility, const KMErrorRow* rows, int32_t rowCount, const char* name) noexcept;
KMResult KMUnregisterErrorFacility(uint32_t facility) noexcept;
