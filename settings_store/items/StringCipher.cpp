/*
 * Passes an item's text through the cipher of its store, looked up afresh on each call. A missing
 * store counts as having no cipher, and a failed HRESULT becomes false.
 */
#include "settings_store/items/StringCipher.h"

#include "kmrt/KMTextCipher.h"
#include "settings_store/items/StoreRoot.h"

namespace AUX::CAB {

bool EncryptStoreText(StoreRoot* store, const KMString& text, KMString& out) noexcept {
  TextCipher* cipher = store ? store->Cipher() : nullptr;
  return SUCCEEDED(KMEncryptText(cipher, text.Text(), (int32_t)text.Length(), out));
}

bool DecryptStoreText(StoreRoot* store, const KMString& stored, KMString& out) noexcept {
  TextCipher* cipher = store ? store->Cipher() : nullptr;
  return SUCCEEDED(KMDecryptText(cipher, stored.Text(), (int32_t)stored.Length(), out));
}

}  // namespace AUX::CAB
