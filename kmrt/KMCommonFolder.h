#pragma once
// The common folder shared by the maker's programs, computed once per process (and again after
// a switch to portable mode):
//   portable:                    <executable folder>\Common\ (ends in a backslash)
//   developer marker ".develop": <executable folder>\Common\ when that folder exists
//   installed:                   <common program files>\Kelmridge\Common\ when it exists
//   otherwise:                   <executable folder>\Common\ (ends in a backslash)
#include <cstdint>

#include "kmrt/KMCriticalSection.h"
#include "kmrt/KMString.h"

class KMCommonFolder {
 public:
  // Copies the common folder of the process into `out` (ends in '\').
  static void Get(KMString& out) noexcept;
  // Switches the process to portable mode; call before other threads read the folder.
  static void SetPortable() noexcept;

  KMCommonFolder() noexcept = default;
  KMCommonFolder(const KMCommonFolder&) = delete;
  KMCommonFolder& operator=(const KMCommonFolder&) = delete;

  // The same on this object; the process's folder is one of these (tests make their own).
  void Read(KMString& out) noexcept;
  void MakePortable() noexcept;

 private:
  static KMCommonFolder& Process() noexcept;
  void Compute() noexcept;

  KMString folder_;
  KMCriticalSection lock_;
  uint8_t needsCompute_ = 1;
  uint8_t portable_ = 0;
};
