#include "kmrt/KMCommonFolder.h"

#include <utility>

#include "kmrt/KMFolders.h"
#include "kmrt/KMPaths.h"
#include "kmrt/KMStaticGroup.h"
#include "kmrt/KMSystem.h"

namespace {

KM_STATIC_GROUP_OBJECT(KMCommonFolder, g_process, 0340)

// The developer marker is looked for until it is found once; then it counts for the process.
bool g_developerMarkerFound = false;

// What looking for folder + tail found; `path` holds that text.
KMPathLookup Look(const KMString& folder, const wchar_t* tail, KMString& path) noexcept {
  if (!path.Assign(folder.Text(), (int32_t)folder.Length()) || !path.Append(tail)) return KMPathLookup::OutOfMemory;
  return KMFindPath(path.Text());
}

}  // namespace

KMCommonFolder& KMCommonFolder::Process() noexcept { return g_process.Get(); }

void KMCommonFolder::Get(KMString& out) noexcept { Process().Read(out); }

void KMCommonFolder::SetPortable() noexcept { Process().MakePortable(); }

void KMCommonFolder::Read(KMString& out) noexcept {
  KMCriticalSectionLock hold(lock_);
  if (needsCompute_) Compute();
  if (needsCompute_) {
    out.Free();  // memory ran out: no folder this time, the next read tries again
    return;
  }
  out.AssignString(folder_);
}

void KMCommonFolder::MakePortable() noexcept {
  if (portable_) return;
  portable_ = 1;
  needsCompute_ = 1;
}

void KMCommonFolder::Compute() noexcept {
  // Every step must succeed for the result to be kept: a step that ran out of memory leaves
  // the folder to be computed again at the next read rather than a wrong answer for good.
  KMString base;
  if (!KMGetModuleDir(KMGetModuleBase(), base) || !KMEndWithSeparator(base, L'\\')) return;
  KMString result;
  if (!portable_) {
    KMString candidate;
    if (!g_developerMarkerFound) {
      const KMPathLookup marker = Look(base, L".develop", candidate);
      if (marker == KMPathLookup::OutOfMemory) return;
      g_developerMarkerFound = marker == KMPathLookup::Exists;
    }
    if (g_developerMarkerFound) {
      const KMPathLookup own = Look(base, L"Common", candidate);
      if (own == KMPathLookup::OutOfMemory) return;
      if (own == KMPathLookup::Exists) result = std::move(candidate);
    }
    if (result.IsEmpty()) {
      KMString common;
      bool outOfMemory = false;
      if (KMGetCommonFilesDir(common, &outOfMemory)) {
        const KMPathLookup installed = Look(common, L"Kelmridge\\Common", candidate);
        if (installed == KMPathLookup::OutOfMemory) return;
        if (installed == KMPathLookup::Exists) result = std::move(candidate);
      } else if (outOfMemory) {
        return;
      }
    }
  }
  if (result.IsEmpty() && (!result.Assign(base.Text(), (int32_t)base.Length()) || !result.Append(L"Common"))) return;
  if (!KMEndWithSeparator(result, L'\\')) return;
  folder_ = std::move(result);
  needsCompute_ = 0;
}
