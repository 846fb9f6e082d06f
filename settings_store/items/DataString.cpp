/*
 * Holds one text in its stored form, which SetText, SetString, Compare and Save use as it stands;
 * GetText and SetTextFrom convert through the cipher. Setters that copy build the new text in a
 * local KMString and move it in only on success, so running out of memory leaves the value, flags
 * and counter alone. Assign reaches SetString through AssignOwnType and SetFrom.
 */
#include "settings_store/items/DataString.h"

#include <cwchar>
#include <utility>

#include "settings_store/items/ScalarItems.h"
#include "settings_store/items/StoreSerializer.h"
#include "settings_store/items/StringCipher.h"

namespace AUX::CAB {

namespace {

const wchar_t* DefaultText(const ItemSpec* spec) noexcept {
  return spec && spec->value.text ? spec->value.text : L"";
}

bool SameText(const wchar_t* a, uint32_t aLength, const wchar_t* b, uint32_t bLength) noexcept {
  return aLength == bLength && (aLength == 0 || std::wmemcmp(a, b, aLength) == 0);
}

}  // namespace

DataString::DataString(const ItemSpec* spec, ValueSource* source) noexcept : DataItemBase(spec) {
  if (IsTemp()) return;  // a temporary String starts empty, without its default text
  // The flags are set directly because no context is attached during construction, so there is no
  // counter to bump.
  if (source && source->ReadValue(ItemTypeString, &value_)) {
    flags_ |= ItemFlagsChanged;
    return;
  }
  // Drops whatever a failed read may have left before the default goes in.
  value_.Free();
  if (spec) value_.Assign(DefaultText(spec));
}

bool DataString::Compare(DataItemT* other, uint32_t compareFlags) noexcept {
  const int32_t type = other->GetType();
  if (type == ItemTypeString) {
    const KMString* theirs = other->AsString(0);
    // Lengths must match even when case is ignored, so one count serves both texts below.
    if (!theirs || theirs->Length() != value_.Length()) return false;
    if (compareFlags & CompareNoCase) return KMCompareNoCase(value_.Text(), theirs->Text(), value_.Length()) == 0;
    return SameText(value_.Text(), value_.Length(), theirs->Text(), theirs->Length());
  }
  if (type != 0) return false;
  return EqualsMissing(compareFlags);
}

bool DataString::SetText(const wchar_t* text, int32_t length) noexcept {
  const uint32_t count = CountedLength(text, length);
  if (SameText(value_.Text(), value_.Length(), text, count)) return true;
  if (count > KMString::kMaxLength) return false;
  KMString next;
  if (!next.Assign(text ? text : L"", (int32_t)count)) return false;
  value_ = std::move(next);
  MarkChanged();
  return true;
}

KMString* DataString::SetString(KMString* source, bool take) noexcept {
  if (!source) return nullptr;
  // SetSpecHolder assigns the item to itself and arrives here; returning early keeps that from
  // counting as a change.
  if (source == &value_) return &value_;
  // Decided before the swap, after which the source holds the old text.
  const bool differs = !SameText(value_.Text(), value_.Length(), source->Text(), source->Length());
  if (take) {
    std::swap(value_, *source);
  } else if (differs) {
    KMString copy;
    if (!copy.Assign(source->Text(), (int32_t)source->Length())) return nullptr;
    value_ = std::move(copy);
  }
  if (differs) MarkChanged();
  return &value_;
}

bool DataString::EqualsDefault(const ItemSpec& spec) const noexcept {
  const wchar_t* text = DefaultText(&spec);
  return SameText(value_.Text(), value_.Length(), text, (uint32_t)std::wcslen(text));
}

bool DataString::IsDefault() noexcept {
  const ItemSpec* spec = Spec();
  return spec && EqualsDefault(*spec);
}

// Leaves counting and flags to Reset, which does both only after true; without a spec the text
// becomes empty.
bool DataString::ResetToDefault() noexcept {
  KMString next;
  if (!next.Assign(DefaultText(Spec()))) return false;
  value_ = std::move(next);
  return true;
}

bool DataString::Save(StoreWriter* writer, bool skipDefaults) noexcept {
  if (IsTemp() || !writer) return false;
  const ItemSpec* spec = Spec();
  if (skipDefaults && spec && EqualsDefault(*spec)) return false;
  return writer->WriteValue(ItemTypeString, &value_);
}

bool DataString::GetText(KMString& out) noexcept {
  return DecryptStoreText(context_, value_, out);
}

bool DataString::SetTextFrom(KMString* text) noexcept {
  if (!text) return false;
  KMString stored;
  // There is no equality test here, so storing the same text again still counts as a change.
  if (!EncryptStoreText(context_, *text, stored)) return false;
  value_ = std::move(stored);
  MarkChanged();
  return true;
}

}  // namespace AUX::CAB
