// The intern table: a chained hash set that doubles its buckets whenever it holds more texts
// than buckets (load factor 1.0), starting from 8.
#include "settings_store/templates/InternTable.h"

#include <cstring>
#include <new>

#include "kmrt/KMMemory.h"

namespace AUX::CAB {

namespace {
// Must be a power of two: buckets are picked by masking the hash with the count minus 1, and
// doubling preserves that.
constexpr uint32_t kFirstBuckets = 8;
}

InternTable::~InternTable() { FreeNodes(true); }

uint32_t InternTable::Hash(const wchar_t* text, uint32_t length) noexcept {
  uint32_t h = 2166136261u;
  // At most ten units are hashed however long the text is: length 25 gives step 3 and reads units
  // 0, 3 and so on up to 24. Texts shorter than ten are read in full.
  const uint32_t step = length / 10 + 1;
  for (uint32_t i = 0; i < length; i += step) h = (h * 16777619u) ^ (uint16_t)text[i];
  return h;
}

const wchar_t* InternTable::Intern(const wchar_t* text, uint32_t length) {
  if (!text && length == 0) return nullptr;
  if (!text) throw std::bad_alloc();  // a null text with a length has nothing to copy
  if (!buckets_) {
    buckets_ = (Node**)KMAlloc(kFirstBuckets * sizeof(Node*));
    if (!buckets_) throw std::bad_alloc();
    std::memset(buckets_, 0, kFirstBuckets * sizeof(Node*));
    bucketCount_ = kFirstBuckets;
  }
  const uint32_t hash = Hash(text, length);
  for (Node* node = buckets_[hash & (bucketCount_ - 1)]; node; node = node->next) {
    // Texts that differ only in skipped units share a hash, so the full comparison decides.
    if (node->hash == hash && node->length == length && std::memcmp(node->text, text, length * sizeof(wchar_t)) == 0)
      return node->text;
  }
  // Keeps the copy's byte size, terminator included, below 2 GB.
  if (length > 0x3FFFFFFEu) throw std::bad_alloc();
  auto* copy = (wchar_t*)KMAlloc(((size_t)length + 1) * sizeof(wchar_t));
  auto* node = (Node*)KMAlloc(sizeof(Node));
  if (!copy || !node) {
    KMFree(copy);
    KMFree(node);
    throw std::bad_alloc();
  }
  std::memcpy(copy, text, length * sizeof(wchar_t));
  copy[length] = 0;
  *node = {nullptr, copy, length, hash};
  Node*& head = buckets_[hash & (bucketCount_ - 1)];
  node->next = head;
  head = node;
  ++count_;
  // The ninth text takes the table from 8 to 16 buckets.
  if (count_ > bucketCount_) {
    try {
      Grow();
    } catch (const std::bad_alloc&) {
      // The text is stored; the table only stays fuller than it likes.
    }
  }
  return copy;
}

void InternTable::Grow() {
  const uint32_t next = bucketCount_ * 2;
  // The new array is allocated before anything changes, so a failure leaves the old table whole
  // and Intern can ignore it.
  auto** buckets = (Node**)KMAlloc(next * sizeof(Node*));
  if (!buckets) throw std::bad_alloc();
  std::memset(buckets, 0, next * sizeof(Node*));
  for (uint32_t i = 0; i < bucketCount_; ++i) {
    for (Node* node = buckets_[i]; node;) {
      Node* following = node->next;
      // The stored hash picks the new bucket and the node itself is relinked, so texts stay at
      // their addresses and handed-out pointers remain valid.
      Node*& head = buckets[node->hash & (next - 1)];
      node->next = head;
      head = node;
      node = following;
    }
  }
  KMFree(buckets_);
  buckets_ = buckets;
  bucketCount_ = next;
}

void InternTable::TakeTexts(KMArray<wchar_t*>& texts) {
  // Room for all texts is made before the first is pushed; a throw here leaves every text owned by
  // the table.
  if (!texts.Grow(count_)) throw std::bad_alloc();
  for (uint32_t i = 0; i < bucketCount_; ++i)
    for (Node* node = buckets_[i]; node; node = node->next) texts.Push(node->text);
  // Only nodes and buckets go, because the receiver now owns the texts.
  FreeNodes(false);
}

void InternTable::FreeNodes(bool freeTexts) noexcept {
  for (uint32_t i = 0; i < bucketCount_; ++i) {
    for (Node* node = buckets_[i]; node;) {
      // The successor is read before the node is freed.
      Node* following = node->next;
      if (freeTexts) KMFree(node->text);
      KMFree(node);
      node = following;
    }
  }
  KMFree(buckets_);
  // The reset lets Intern start again with fresh buckets and gives the destructor nothing to free
  // twice.
  buckets_ = nullptr;
  bucketCount_ = 0;
  count_ = 0;
}

}  // namespace AUX::CAB
