#pragma once
// What items need of the store they belong to: the change counter that every change of an
// item bumps, and the text cipher that String items pass their text through.
#include <cstdint>

#include "kmrt/KMTextCipher.h"

namespace AUX::CAB {

class StoreRoot {
 public:
  StoreRoot() noexcept = default;
  ~StoreRoot() { delete cipher_; }
  StoreRoot(const StoreRoot&) = delete;
  StoreRoot& operator=(const StoreRoot&) = delete;

  // A plain increment: item changes are serialised by the store's rules of use.
  void BumpChangeCount() noexcept { ++changeCount_; }
  int32_t ChangeCount() const noexcept { return changeCount_; }

  // The cipher String items encrypt and decrypt their text with; null keeps plain text.
  TextCipher* Cipher() const noexcept { return cipher_; }
  // Takes over a cipher made with new (null: plain text again); an earlier one is destroyed.
  void SetCipher(TextCipher* cipher) noexcept {
    delete cipher_;
    cipher_ = cipher;
  }

 private:
  TextCipher* cipher_ = nullptr;
  int32_t changeCount_ = 0;
};

}  // namespace AUX::CAB
