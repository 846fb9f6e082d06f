#pragma once
// The two process-wide hooks a host may set: the string-id provider (texts of string ids, read
// by LoadTextById) and the name-key resolver (names to keys for option-id tables). Both are null
// until a host sets them; nothing in the system sets them itself.
#include <cstdint>

#include "kmrt/KMString.h"

// A host's source of texts by string id. Only its first virtual operation is called.
class StringIdProvider {
 public:
  virtual void GetText(int32_t id, KMString& out) = 0;

 protected:
  ~StringIdProvider() = default;
};

// Name (with its length in characters) to an integer key.
using NameKeyResolver = int32_t (*)(const wchar_t* name, int32_t length);

namespace helper_objects {

void SetStringIdProvider(StringIdProvider* provider) noexcept;
StringIdProvider* GetStringIdProvider() noexcept;
void SetNameKeyResolver(NameKeyResolver resolver) noexcept;
NameKeyResolver GetNameKeyResolver() noexcept;

}  // namespace helper_objects

// Empties `out`; for a non-zero id with a provider set, the provider's text of that id.
void LoadTextById(int32_t id, KMString& out);
