// Storage of the process-wide hooks. Both are plain pointers, constant-initialised to null, so
// they need no place in the static set-up order.
#include "helper_objects/HelperHooks.h"

#include <windows.h>

namespace helper_objects {
namespace {
StringIdProvider* volatile g_stringIdProvider = nullptr;
NameKeyResolver volatile g_nameKeyResolver = nullptr;
}  // namespace

void SetStringIdProvider(StringIdProvider* provider) noexcept { g_stringIdProvider = provider; }
StringIdProvider* GetStringIdProvider() noexcept { return g_stringIdProvider; }
void SetNameKeyResolver(NameKeyResolver resolver) noexcept { g_nameKeyResolver = resolver; }
NameKeyResolver GetNameKeyResolver() noexcept { return g_nameKeyResolver; }

}  // namespace helper_objects

void LoadTextById(int32_t id, KMString& out) {
  out.Free();
  if (id == 0) return;
  if (StringIdProvider* provider = helper_objects::GetStringIdProvider()) provider->GetText(id, out);
}
