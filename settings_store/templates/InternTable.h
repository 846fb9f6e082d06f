#pragma once
// One stable copy of every text of a compilation: ids, default texts and named-value names
// point at these copies, so two equal texts always share one pointer.
#include <cstdint>

#include "kmrt/KMArray.h"

namespace AUX::CAB {

class InternTable {
 public:
  InternTable() noexcept = default;
  ~InternTable();
  InternTable(const InternTable&) = delete;
  InternTable& operator=(const InternTable&) = delete;

  // The stored copy of the text (length code units, compared exactly), inserting a new
  // NUL-terminated copy when there is none. A null text of length 0 gives null; an empty text
  // gives the stored empty text. Throws std::bad_alloc when memory runs out.
  const wchar_t* Intern(const wchar_t* text, uint32_t length);

  uint32_t Count() const noexcept { return count_; }
  uint32_t BucketCount() const noexcept { return bucketCount_; }

  // Hands every stored text to `texts` (each a KMAlloc block) and empties the table; the
  // pointers stay valid, now owned by the receiver. Throws std::bad_alloc when `texts` cannot
  // grow (the table then keeps what it could not hand over).
  void TakeTexts(KMArray<wchar_t*>& texts);

  // The hash of a text: every (n / 10 + 1)-th code unit from the first.
  static uint32_t Hash(const wchar_t* text, uint32_t length) noexcept;

 private:
  struct Node {
    Node* next;
    wchar_t* text;
    uint32_t length;
    uint32_t hash;
  };
  void Grow();
  void FreeNodes(bool freeTexts) noexcept;

  Node** buckets_ = nullptr;
  uint32_t bucketCount_ = 0;
  uint32_t count_ = 0;
};

}  // namespace AUX::CAB
