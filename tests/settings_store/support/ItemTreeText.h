#pragma once
// An item tree as one line of text, for comparing a store with what a reload of it gives and
// with a model: {key:value,...} in key order, [value,...] in index order, and scalars as their
// type letter and value: b1, i5, l5, d0.5, "text", s<hex bytes>, u (an object), _ (an empty
// array slot). Temporary items are left out, as no save writes them. The pruned form also leaves
// out the containers of a dictionary that hold nothing (after pruning), which the registry form
// does not keep.
#include <cstdio>
#include <string>

#include "kmrt/KMStream.h"
#include "kmrt/KMString.h"
#include "settings_store/items/CabTypes.h"
#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/DataItem.h"

namespace orvn::test {

// A double as the tree text writes it.
inline std::wstring DoubleText(double value) {
  wchar_t number[64];
  std::swprintf(number, 64, L"d%.17g", value);
  return number;
}

inline void AppendTreeText(AUX::CAB::DataItemT* item, std::wstring& out, bool pruned = false) {
  using namespace AUX::CAB;
  if (!item) {
    out += L'_';
    return;
  }
  wchar_t number[64];
  switch (item->GetType()) {
    case ItemTypeBool: {
      bool value = false;
      const bool* got = item->GetBool(&value);
      out += got && *got ? L"b1" : L"b0";
      return;
    }
    case ItemTypeInt: {
      int32_t value = 0;
      const int32_t* got = item->GetInt(&value);
      std::swprintf(number, 64, L"i%ld", (long)(got ? *got : 0));
      out += number;
      return;
    }
    case ItemTypeInt64: {
      int64_t value = 0;
      const int64_t* got = item->GetInt64(&value);
      std::swprintf(number, 64, L"l%lld", (long long)(got ? *got : 0));
      out += number;
      return;
    }
    case ItemTypeDouble: {
      double value = 0;
      const double* got = item->GetDouble(&value);
      out += DoubleText(got ? *got : 0.0);
      return;
    }
    case ItemTypeString: {
      const KMString* text = item->AsString(0);
      out += L'"';
      if (text) out.append(text->Text(), text->Length());
      out += L'"';
      return;
    }
    case ItemTypeStream: {
      out += L's';
      KMStream* stream = item->AsStream(0);
      const int64_t size = stream ? stream->GetSize() : 0;
      for (int64_t at = 0; at < size; ++at) {
        uint8_t byte = 0;
        uint32_t got = 0;
        stream->ReadAt(&byte, 1, KMSeekBegin, at, &got);
        std::swprintf(number, 64, L"%02x", byte);
        out += number;
      }
      return;
    }
    case ItemTypeUnknown:
      out += L'u';
      return;
    case ItemTypeArray: {
      ArrayAccess* elements = item->AsArray(0);
      out += L'[';
      bool first = true;
      for (uint32_t i = 0, n = elements ? elements->GetCount() : 0; i < n; ++i) {
        DataItemT* element = elements->GetAt(i);
        if (element && (element->GetFlags() & ItemFlagTemp)) continue;
        if (!first) out += L',';
        first = false;
        AppendTreeText(element, out, pruned);
      }
      out += L']';
      return;
    }
    case ItemTypeDictionary: {
      DictionaryAccess* members = item->AsDictionary(0);
      out += L'{';
      bool first = true;
      for (uint32_t i = 0, n = members ? members->GetCount() : 0; i < n; ++i) {
        DataItemT* member = members->GetAt(i);
        if (!member || (member->GetFlags() & ItemFlagTemp)) continue;
        uint32_t length = 0;
        const wchar_t* key = members->GetKeyAt(i, length);
        std::wstring value;
        AppendTreeText(member, value, pruned);
        if (pruned && (value == L"{}" || value == L"[]")) continue;
        if (!first) out += L',';
        first = false;
        if (key) out.append(key, length);
        out += L':';
        out += value;
      }
      out += L'}';
      return;
    }
    default:
      out += L'?';
      return;
  }
}

inline std::wstring TreeText(AUX::CAB::DataItemT* item, bool pruned = false) {
  std::wstring out;
  AppendTreeText(item, out, pruned);
  return out;
}


}  // namespace orvn::test
