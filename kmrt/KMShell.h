#pragma once
// Handing locations to the Windows shell: opening a URL or document with its program, showing
// files selected in their folder, and finding the program of an association. The shell calls
// go through kmrt/KMShellCalls.h.
#include <windows.h>

#include "kmrt/KMArray.h"
#include "kmrt/KMString.h"

// Opens `text` with the program the shell associates with it; a bare mail address becomes a
// "mailto:" URL. With `browser` the text goes to the web browser as its one argument, and to the
// shell as it is when no browser starts. A "file:///" URL with a fragment that no program opens
// is handed to the "http" association's program as its one argument. True when the shell
// started something. The cursor shows the wait cursor meanwhile.
bool KMOpenUrl(const wchar_t* text, bool browser) noexcept;

// Shows `folder` in the file manager with `items` selected (items relative to the folder with
// `relative`). An empty folder is that of the first item; a URL folder (apart from FTP) is
// opened with KMOpenUrl (S_OK when it opened, else S_FALSE); a file URL folder is its path.
// E_INVALIDARG when there is no folder, or when the process has not loaded the shell library.
HRESULT KMShowInFolder(const wchar_t* folder, const KMArray<KMString*>& items, bool relative) noexcept;

// The program of an association's "open" verb (for example of "http"); false with `out` empty
// when there is none.
bool KMGetAssocExecutable(const wchar_t* association, KMString& out) noexcept;
