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

// Sets path to folder + tail and tells whether it exists.
bool Exists(const KMString& folder, const wchar_t* tail, KMString& path) noexcept {
  path.AssignString(folder);
  return path.Append(tail) && KMPathExists(path.Text());
}

}  // namespace

KMCommonFolder& KMCommonFolder::Process() noexcept { return g_process.Get(); }

void KMCommonFolder::Get(KMString& out) noexcept { Process().Read(out); }

void KMCommonFolder::SetPortable() noexcept { Process().MakePortable(); }

void KMCommonFolder::Read(KMString& out) noexcept {
  KMCriticalSectionLock hold(lock_);
  if (needsCompute_) Compute();
  out.AssignString(folder_);
}

void KMCommonFolder::MakePortable() noexcept {
  if (portable_) return;
  portable_ = 1;
  needsCompute_ = 1;
}

void KMCommonFolder::Compute() noexcept {
  KMString base;
  KMGetModuleDir(KMGetModuleBase(), base);
  KMAppendSeparator(base, L'\\');
  KMString result;
  if (!portable_) {
    KMString candidate;
    if (!g_developerMarkerFound) g_developerMarkerFound = Exists(base, L".develop", candidate);
    if (g_developerMarkerFound && Exists(base, L"Common", candidate)) result.AssignString(candidate);
    KMString common;
    if (result.IsEmpty() && KMGetCommonFilesDir(common) && Exists(common, L"Kelmridge\\Common", candidate))
      result.AssignString(candidate);
  }
  if (result.IsEmpty()) {
    result.AssignString(base);
    result.Append(L"Common");
  }
  KMAppendSeparator(result, L'\\');
  folder_ = std::move(result);
  needsCompute_ = 0;
}
