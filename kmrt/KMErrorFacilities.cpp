#include "kmrt/KMErrorFacilities.h"

#include "kmrt/KMStaticGroup.h"
#include "kmrt/KMString.h"

namespace {

constexpr KMErrorRow kIoRows[] = {
    {0x1001, "Unexpected error reading from file"},
    {0x1002, "Unexpected error writing to file"},
};
constexpr KMErrorRow kFrameBufferRows[] = {
    {0x1001, "Too many rectangles requested"},
    {0x1002, "Rectangle intersects with another one"},
    {0x1003, "Error accessing temporary file"},
};

// The process's registry is built in its start-up group, after the allocator and before the
// statics that register facilities, and torn down after them.
KM_STATIC_GROUP_OBJECT(KMErrorRegistry, g_process, 0500)

}  // namespace

KMErrorRegistry& KMErrorRegistry::Process() noexcept { return g_process.Get(); }

uint32_t KMErrorRegistry::Search(uint32_t facility, bool& found) const noexcept {
  uint32_t low = 0, high = entries_.Count();
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    if (entries_[middle].facility < facility)
      low = middle + 1;
    else
      high = middle;
  }
  found = low < entries_.Count() && entries_[low].facility == facility;
  return low;
}

bool KMErrorRegistry::Insert(const KMErrorFacility& entry) noexcept {
  bool found = false;
  const uint32_t index = Search(entry.facility, found);
  if (found) return true;  // the first registration stays
  if (entries_.Count() >= kMaxEntries) return false;
  return entries_.InsertAt(index, entry);
}

KMResult KMErrorRegistry::Register(uint32_t facility, const KMErrorRow* rows, int32_t rowCount,
                                   const char* name) noexcept {
  KMCriticalSectionLock hold(lock_);
  if (builtinsPending_) {
    // The built-ins stay pending until all of them are in, so that a registration that ran
    // out of memory leaves them to the next one rather than losing them for good.
    const KMErrorFacility builtins[] = {{KMFacilityIO, kIoRows, 2, "IO subsystem"},
                                        {KMFacilityCommon, nullptr, 0, "Common"},
                                        {KMFacilityFrameBuffer, kFrameBufferRows, 3, "Frame buffer"},
                                        {KMFacilityMemory, nullptr, 0, "Memory subsystem"},
                                        {KMFacilityOperatingSystem, nullptr, 0, "Operating system"}};
    bool all = true;
    for (const KMErrorFacility& builtin : builtins) all = Insert(builtin) && all;
    if (all) builtinsPending_ = false;
  }
  return Insert({facility, rows, rowCount, name}) ? S_OK : KMR_F_OUT_OF_MEMORY;
}

KMResult KMErrorRegistry::Unregister(uint32_t facility) noexcept {
  KMCriticalSectionLock hold(lock_);
  bool found = false;
  const uint32_t index = Search(facility, found);
  if (found) entries_.EraseRange(index, 1);
  return S_OK;
}

bool KMErrorRegistry::FindName(uint32_t facility, KMString& out) noexcept {
  KMCriticalSectionLock hold(lock_);
  bool found = false;
  const uint32_t index = Search(facility, found);
  if (!found || !entries_[index].name || !entries_[index].name[0]) return false;
  return out.AssignAnsi(entries_[index].name);
}

uint32_t KMErrorRegistry::Count() noexcept {
  KMCriticalSectionLock hold(lock_);
  return entries_.Count();
}

KMResult KMRegisterErrorFacility(uint32_t facility, const KMErrorRow* rows, int32_t rowCount, const char* name) noexcept {
  return KMErrorRegistry::Process().Register(facility, rows, rowCount, name);
}

KMResult KMUnregisterErrorFacility(uint32_t facility) noexcept {
  return KMErrorRegistry::Process().Unregister(facility);
}
