#include "settings_store/StringCipher.h"

#include "settings_store/StoreRoot.h"

namespace AUX::CAB {

// The runtime's text cipher is not part of this build yet: a store that has a cipher refuses
// the text rather than keep it in the clear.

bool EncryptStoreText(StoreRoot* store, const KMString& text, KMString& out) noexcept {
  if (store && store->Cipher()) return false;
  return out.Assign(text.Text(), (int32_t)text.Length());
}

bool DecryptStoreText(StoreRoot* store, const KMString& stored, KMString& out) noexcept {
  if (store && store->Cipher()) return false;
  return out.Assign(stored.Text(), (int32_t)stored.Length());
}

}  // namespace AUX::CAB
