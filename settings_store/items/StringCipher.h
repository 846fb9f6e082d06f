#pragma once
// String items keep their text through the store's text cipher: stored encrypted, read back
// decrypted. Without a store or without a cipher the text is copied unchanged.
#include "kmrt/KMString.h"

namespace AUX::CAB {

class StoreRoot;

bool EncryptStoreText(StoreRoot* store, const KMString& text, KMString& out) noexcept;
bool DecryptStoreText(StoreRoot* store, const KMString& stored, KMString& out) noexcept;

}  // namespace AUX::CAB
