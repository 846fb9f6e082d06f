// The two path walks and the item operations built on them.
#include "settings_store/items/ItemPath.h"

#include "settings_store/items/ContainerAccess.h"
#include "settings_store/items/DataArray.h"
#include "settings_store/items/DataItem.h"

namespace AUX::CAB {

// A failed Push also stops the parse and gives false. The segments point into the path text, which
// must outlive them.
bool SplitItemPath(const wchar_t* path, uint32_t length, KMArray<PathSegment>& out) noexcept {
  return ParseItemPath(path, length, [&out](const PathSegment& segment) { return out.Push(segment); });
}

namespace {

DataItemT* LookupStep(DataItemT* current, const PathSegment& segment) noexcept {
  // An index reads by position from either kind of container, while a name needs a dictionary.
  if (segment.IsIndex()) {
    ContainerAccess* access = current->AsContainer(0);
    return access ? access->GetAt(segment.value) : nullptr;
  }
  if (current->GetType() != ItemTypeDictionary) return nullptr;
  DictionaryAccess* access = current->AsDictionary(0);
  return access ? access->Find(segment.name, segment.value) : nullptr;
}

// One step of the creating walk.
DataItemT* CreatingStep(DataItemT* current, const PathSegment& segment, int32_t type) noexcept {
  const int32_t kind = segment.IsIndex() ? ItemTypeArray : ItemTypeDictionary;
  // A reference whose member is missing becomes the container the segment needs.
  if (current->GetType() == 0 && !current->IsType(kind)) return nullptr;
  // Resolved only after the IsType test above, so a container which that test made is the one
  // found here.
  current = current->ResolveAs(0);
  if (!current) return nullptr;
  switch (current->GetType()) {
    case ItemTypeArray: {
      if (!segment.IsIndex()) return nullptr;
      // The typed access needs the DataArray itself, so the owner is fetched; an access without
      // one ends the walk.
      auto* array = static_cast<DataArray*>(current->AsArray(0)->Owner());
      if (!array) return nullptr;
      DataItemT* element = array->GetAtTyped(segment.value, type);
      // When GetAtTyped gives nothing, a new element is requested instead, so the result need not
      // sit at the index in the path.
      return element ? element : array->InsertNew(0xFFFFFFFFu, type);
    }
    case ItemTypeDictionary: {
      DictionaryAccess* access = current->AsDictionary(0);
      // An index into a dictionary only reads an existing member; the type is ignored and nothing
      // is made.
      if (segment.IsIndex()) return access->GetAt(segment.value);
      return access->FindOrAdd(segment.name, segment.value, type);
    }
    default:
      return nullptr;
  }
}

}  // namespace

DataItemT* LookupItemPath(DataItemT* item, const wchar_t* path, uint32_t length) noexcept {
  if (!item || length == 0) return nullptr;
  DataItemT* current = item->ResolveAs(0);
  if (!current) return nullptr;
  // Each step replaces current, and a null stops the parser. The final check of walked is still
  // needed: in "a[x" the step to a succeeds before the syntax error shows.
  const bool walked = ParseItemPath(path, length, [&current](const PathSegment& segment) {
    current = LookupStep(current, segment);
    return current != nullptr;
  });
  return walked ? current : nullptr;
}

DataItemT* WalkItemPath(DataItemT* item, const KMArray<PathSegment>& segments, int32_t type, bool exact) noexcept {
  const uint32_t count = segments.Count();
  if (!item || count == 0) return nullptr;
  DataItemT* current = item;
  for (uint32_t i = 0; i + 1 < count; ++i) {
    // For "a.b[2]" with an integer type, a is requested as a dictionary, b as an array and element
    // 2 as an integer. Containers made on the way stay even when a later step fails.
    const int32_t next = segments[i + 1].IsIndex() ? ItemTypeArray : ItemTypeDictionary;
    current = CreatingStep(current, segments[i], next);
    if (!current) return nullptr;
  }
  DataItemT* last = CreatingStep(current, segments[count - 1], type);
  // Type 0 names no wanted type, so a member the typed step refused can still be returned.
  if (!last && !exact && type != 0) last = CreatingStep(current, segments[count - 1], 0);
  return last;
}

DataItemT* DataItemT::FindItem(DataItemT* item, const wchar_t* path, uint32_t length) noexcept {
  return LookupItemPath(item, path, length);
}

DataItemT* DataItemT::FindItemByPath(DataItemT* item, const wchar_t* path, uint32_t length, int32_t type,
                                     bool exact) noexcept {
  KMArray<PathSegment> segments;
  // The whole path is split before the walk starts, so a syntax error near its end creates
  // nothing.
  if (!item || !SplitItemPath(path, length, segments)) return nullptr;
  return WalkItemPath(item, segments, type, exact);
}

}  // namespace AUX::CAB
