// Opening a URL and showing files in their folder, through the runtime's shell functions.
#include "helper_objects/HelperRoot.h"

HRESULT HelperRoot::OpenUrl(BSTR, LONG) { return E_NOTIMPL; }
HRESULT HelperRoot::ShowInFolder(BSTR, IStringSet*, VARIANT_BOOL) { return E_NOTIMPL; }
