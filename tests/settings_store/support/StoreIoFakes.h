/*
 * Feeds a value tree to items being read and records what items write, all in memory. A FakeSource
 * is built with its static makers and Add, each parent owning its members, and then answers the
 * ValueSource calls from that tree. A FakeWriter makes children on request and owns them, but a
 * child becomes part of the result only through StoreAt or AddMember; Dump then turns the linked
 * tree into text. Pointers handed out by either class are good until the owning parent is
 * destroyed.
 */
#pragma once
// A small in-memory value source and store writer: the reading and writing sides of a store
// serialiser as items use them.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kmrt/KMStream.h"
#include "kmrt/KMString.h"
#include "settings_store/items/CabTypes.h"
#include "settings_store/items/StoreSerializer.h"

namespace orvn::test {

using namespace AUX::CAB;

// A tree of values: scalars by number, texts, arrays and dictionaries (in member order).
class FakeSource final : public ValueSource {
 public:
  // Each number is kept as a double, so an Int64 is exact only up to 2^53: 9007199254740993 would
  // read back as 9007199254740992.
  static std::unique_ptr<FakeSource> Number(int32_t type, double value) {
    auto s = std::make_unique<FakeSource>();
    s->type_ = type;
    s->number_ = value;
    return s;
  }
  static std::unique_ptr<FakeSource> Text(const std::wstring& text) {
    auto s = std::make_unique<FakeSource>();
    s->type_ = ItemTypeString;
    s->text_ = text;
    return s;
  }
  // Stream data with the size the source announces for it (which may differ from the data's).
  static std::unique_ptr<FakeSource> Bytes(const std::string& data, int64_t sizeHint) {
    auto s = std::make_unique<FakeSource>();
    s->type_ = ItemTypeStream;
    s->bytes_ = data;
    s->sizeHint_ = sizeHint;
    return s;
  }
  static std::unique_ptr<FakeSource> Container(int32_t type) {
    auto s = std::make_unique<FakeSource>();
    s->type_ = type;
    return s;
  }
  // The returned pointer lets a caller fill nested containers; it stays valid as members_ grows,
  // because each member is a separate heap object. Names are not checked for duplicates.
  FakeSource* Add(const std::wstring& name, std::unique_ptr<FakeSource> member) {
    names_.push_back(name);
    members_.push_back(std::move(member));
    return members_.back().get();
  }
  // Makes ReadValue and ReadStream return false; types, counts, names and members are still
  // answered.
  bool failReads = false;
  // Runs whenever an item asks for the size hint (tests hold threads there).
  std::function<void()> onSizeHint;
  // Atomic because threads may read the same source at once. Failed reads count too, as the
  // increment comes before the checks.
  std::atomic<int> streamReads{0};

  int32_t GetType() noexcept override { return type_; }
  bool HasMember(const wchar_t* name, uint32_t length) noexcept override {
    return FindMember(name, length) != nullptr;
  }
  bool ReadValue(int32_t type, void* value) noexcept override {
    // There is no conversion: an Int source asked for an Int64 fails and leaves *value untouched.
    if (failReads || type != type_) return false;
    switch (type) {
      case ItemTypeBool: *(bool*)value = number_ != 0; return true;
      case ItemTypeInt: *(int32_t*)value = (int32_t)number_; return true;
      case ItemTypeInt64: *(int64_t*)value = (int64_t)number_; return true;
      case ItemTypeDouble: *(double*)value = number_; return true;
      case ItemTypeString: return ((KMString*)value)->Assign(text_.data(), (int32_t)text_.size());
      default: return false;
    }
  }
  int64_t GetSizeHint() noexcept override {
    // The hook runs before the hint is returned, so a thread held in it has not seen the size yet.
    // An exception from the hook would end the program, since this method is noexcept.
    if (onSizeHint) onSizeHint();
    return sizeHint_;
  }
  bool ReadStream(KMStream* stream) noexcept override {
    ++streamReads;
    if (failReads || type_ != ItemTypeStream) return false;
    uint32_t done = 0;
    // A short write is a failure even if the stream reports success.
    return !KMFailed(stream->Write(bytes_.data(), (uint32_t)bytes_.size(), &done)) && done == bytes_.size();
  }
  uint32_t GetCount() noexcept override { return (uint32_t)members_.size(); }
  bool GetMemberName(uint32_t index, KMString& name) noexcept override {
    return index < names_.size() && name.Assign(names_[index].data(), (int32_t)names_[index].size());
  }
  ValueSource* GetMember(uint32_t index) noexcept override {
    return index < members_.size() ? members_[index].get() : nullptr;
  }
  ValueSource* FindMember(const wchar_t* name, uint32_t length) noexcept override {
    // The first match wins when a name was added twice. The name is taken by length and compared
    // whole, so it needs no terminator.
    for (size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == std::wstring(name, length)) return members_[i].get();
    return nullptr;
  }

 private:
  int32_t type_ = 0;
  double number_ = 0;
  std::wstring text_;
  std::string bytes_;
  int64_t sizeHint_ = 0;
  std::vector<std::wstring> names_;
  std::vector<std::unique_ptr<FakeSource>> members_;
};

// Records what an item writes, as text: "name=value" lines for dictionaries, "[i]=value" for
// arrays, nested by dots.
class FakeWriter final : public StoreWriter {
 public:
  explicit FakeWriter(int32_t type = ItemTypeDictionary) : type_(type) {}
  bool WriteValue(int32_t type, const void* value) noexcept override {
    switch (type) {
      case ItemTypeBool: value_ = *(const bool*)value ? L"true" : L"false"; break;
      case ItemTypeInt: value_ = std::to_wstring(*(const int32_t*)value); break;
      case ItemTypeInt64: value_ = std::to_wstring(*(const int64_t*)value); break;
      // std::to_wstring prints six decimals, so 0.5 is recorded as 0.500000 and smaller
      // differences vanish.
      case ItemTypeDouble: value_ = std::to_wstring(*(const double*)value); break;
      case ItemTypeString: value_ = L"'" + std::wstring(((const KMString*)value)->Text()) + L"'"; break;
      case ItemTypeStream: value_ = StreamText((KMStream*)value); break;
      default: value_ = L"?"; break;
    }
    return true;
  }
  bool SetCount(uint32_t count) noexcept override {
    announced_ = count;
    return true;
  }
  StoreWriter* CreateChild(int32_t type) noexcept override {
    // The child is owned here whether or not it is stored later, so one abandoned after a failure
    // stays alive but does not show in Dump.
    children_.push_back(std::make_unique<FakeWriter>(type));
    return children_.back().get();
  }
  bool StoreAt(uint32_t index, StoreWriter* child) noexcept override {
    // The index only becomes part of the label; Dump lists elements in the order of the calls. The
    // cast requires a child made by a FakeWriter.
    stored_.push_back({L"[" + std::to_wstring(index) + L"]", static_cast<FakeWriter*>(child)});
    return true;
  }
  bool AddMember(const wchar_t* key, uint32_t length, StoreWriter* child) noexcept override {
    stored_.push_back({std::wstring(key, length), static_cast<FakeWriter*>(child)});
    return true;
  }
  uint32_t GetStoredCount() noexcept override { return (uint32_t)stored_.size(); }
  // Deletes nothing: children belong to their parent, so Dump still works after items have
  // released them.
  void Release() noexcept override { ++releases_; }

  // The written tree as one text.
  std::wstring Dump() const {
    // A container with nothing stored falls back to value_, which is empty unless written: a
    // dictionary with a=1 and an empty dictionary b dumps as {a=1;b=;}.
    if (stored_.empty()) return value_;
    std::wstring out = L"{";
    for (const auto& [name, child] : stored_) out += name + L"=" + child->Dump() + L";";
    return out + L"}";
  }
  uint32_t announced_ = 0;

 private:
  // A stream's bytes from its position on, as "<bytes>".
  static std::wstring StreamText(KMStream* stream) {
    std::wstring text = L"<";
    char c;
    // Stops at a failed read or at the end of the data. Going through unsigned char keeps byte
    // 0xE9 as U+00E9 instead of sign-extending it.
    uint32_t done = 0;
    while (!KMFailed(stream->Read(&c, 1, &done)) && done == 1) text += (wchar_t)(unsigned char)c;
    return text + L">";
  }

  int32_t type_;
  std::wstring value_;
  int releases_ = 0;
  std::vector<std::unique_ptr<FakeWriter>> children_;
  std::vector<std::pair<std::wstring, FakeWriter*>> stored_;
};

}  // namespace orvn::test
