#include <shlwapi.h>

#include "kmrt/KMErrorPolicy.h"
#include "kmrt/KMLocation.h"
#include "kmrt/KMPaths.h"
#include "kmrt/KMShell.h"
#include "kmrt/KMShellCalls.h"
#include "kmrt/KMSystem.h"
#include "kmrt/KMUnique.h"

namespace {

// SHILCreateFromPath, which the shell library exports by ordinal only.
using CreateItemList = HRESULT(WINAPI*)(LPCWSTR path, LPITEMIDLIST* list, DWORD* attributes);
constexpr WORD kCreateItemListOrdinal = 28;

// Item lists come from the shell's allocator, which is the COM task allocator.
using ItemList = KMUniqueCoTaskMem<ITEMIDLIST>;

// The item lists of the files to select; frees them all when it goes.
class ItemLists {
 public:
  ItemLists() noexcept = default;
  ~ItemLists() {
    for (LPITEMIDLIST list : lists_) CoTaskMemFree(list);
  }
  ItemLists(const ItemLists&) = delete;
  ItemLists& operator=(const ItemLists&) = delete;

  bool Add(ItemList& list) noexcept {
    if (!lists_.Push(list.Get())) return false;
    list.Release();
    return true;
  }
  UINT Count() const noexcept { return lists_.Count(); }
  PCUITEMID_CHILD_ARRAY Items() const noexcept { return (PCUITEMID_CHILD_ARRAY)lists_.Items(); }

 private:
  KMArray<LPITEMIDLIST> lists_;
};

bool IsBlank(wchar_t ch) noexcept { return ch == L' ' || ch == L'\t' || ch == L'\n' || ch == L'\r'; }

bool TrimmedCopy(const wchar_t* text, KMString& out) noexcept {
  uint32_t length = KMTextLength(text, -1);
  while (length > 0 && IsBlank(*text)) ++text, --length;
  while (length > 0 && IsBlank(text[length - 1])) --length;
  return out.Assign(text, (int32_t)length);
}

bool IsFtp(const KMString& scheme) noexcept {
  return scheme.Length() == 3 && KMCompareNoCase(scheme.Text(), L"ftp", 3) == 0;
}

HRESULT SelectItems(HMODULE shell, KMOpenFolderAndSelectItems select, const KMString& folder,
                    const KMArray<KMString*>& items, bool relative) noexcept {
  auto create = KMGetProcAs<CreateItemList>(shell, MAKEINTRESOURCEA(kCreateItemListOrdinal));
  if (!create) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  ItemList folderList;
  KM_RETURN_IF_FAILED(create(folder.Text(), folderList.Receive(), nullptr));
  ItemLists lists;
  for (const KMString* item : items) {
    if (!item) continue;
    wchar_t combined[MAX_PATH];
    const wchar_t* path = item->Text();
    if (relative && !(path = PathCombineW(combined, folder.Text(), item->Text()))) continue;
    ItemList list;
    if (FAILED(create(path, list.Receive(), nullptr)) || !list) continue;
    if (!lists.Add(list)) return E_OUTOFMEMORY;
  }
  return select(folderList.Get(), lists.Count(), lists.Items(), 0);
}

}  // namespace

HRESULT KMShowInFolder(const wchar_t* folderText, const KMArray<KMString*>& items, bool relative) noexcept {
  KMString folder;
  if (!TrimmedCopy(folderText, folder)) return E_OUTOFMEMORY;
  if (folder.IsEmpty()) {
    if (items.Count() == 0 || relative || !items[0]) return E_INVALIDARG;
    if (!KMGetParentDir(items[0]->Text(), folder)) return E_INVALIDARG;
  }
  KMString scheme;
  if (KMClassifyLocation(folder.Text(), &scheme) == KMLocationUri && !IsFtp(scheme))
    return KMOpenUrl(folder.Text(), false) ? S_OK : S_FALSE;
  // The shell makes no item list of a file URL: use the path it names.
  if (UrlIsW(folder.Text(), URLIS_FILEURL)) {
    KMString path;
    if (KMResolveLocalPath(folder.Text(), &path, nullptr, nullptr, false)) folder = static_cast<KMString&&>(path);
  }

  const KMShellCalls& shell = KMGetShellCalls();
  const HMODULE module = shell.loadedShell();
  if (!module) return E_INVALIDARG;
  const KMOpenFolderAndSelectItems select = shell.findOpenFolderAndSelectItems(module);
  if (!select) {
    // Without the selecting call the folder is only opened; the shell's answer tells whether it was.
    const HINSTANCE started = shell.execute(nullptr, L"explore", folder.Text(), nullptr, nullptr, SW_SHOWNORMAL);
    return (INT_PTR)started > 32 ? S_OK : E_FAIL;
  }
  return SelectItems(module, select, folder, items, relative);
}
