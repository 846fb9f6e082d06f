// The records of the broker interfaces have the memory layout of the Simple MAPI records and
// of the platform's MSG in each width (the 64-bit layout is the host's; a 32-bit client has the
// 32-bit one). The scanner records are naturally aligned mirrors and have no fixed layout.
#include <cstddef>

#include "broker_host/BrokerInterfaces.h"

constexpr bool k64 = sizeof(void*) == 8;

static_assert(sizeof(MSG) == (k64 ? 48 : 28));
static_assert(offsetof(MSG, wParam) == (k64 ? 16 : 8));
static_assert(offsetof(MSG, pt) == (k64 ? 36 : 20));

static_assert(sizeof(MapiRecipDesc) == (k64 ? 40 : 24));
static_assert(offsetof(MapiRecipDesc, lpszName) == 8);
static_assert(offsetof(MapiRecipDesc, lpEntryID) == (k64 ? 32 : 20));
static_assert(sizeof(MapiRecipDescW) == sizeof(MapiRecipDesc));

static_assert(sizeof(MapiFileTagExt) == (k64 ? 32 : 20));
static_assert(offsetof(MapiFileTagExt, lpEncoding) == (k64 ? 24 : 16));

static_assert(sizeof(MapiFileDesc) == (k64 ? 40 : 24));
static_assert(offsetof(MapiFileDesc, lpszPathName) == (k64 ? 16 : 12));
static_assert(offsetof(MapiFileDesc, lpFileType) == (k64 ? 32 : 20));
static_assert(sizeof(MapiFileDescW) == sizeof(MapiFileDesc));

static_assert(sizeof(MapiMessage) == (k64 ? 96 : 48));
static_assert(offsetof(MapiMessage, lpszSubject) == (k64 ? 8 : 4));
static_assert(offsetof(MapiMessage, flFlags) == (k64 ? 48 : 24));
static_assert(offsetof(MapiMessage, lpOriginator) == (k64 ? 56 : 28));
static_assert(offsetof(MapiMessage, lpRecips) == (k64 ? 72 : 36));
static_assert(offsetof(MapiMessage, lpFiles) == (k64 ? 88 : 44));
static_assert(sizeof(MapiMessageW) == sizeof(MapiMessage));

static_assert(sizeof(MAPIINIT_0) == 8);

// The broker's own records.
static_assert(offsetof(BrokerCallbackRegistration, clientData2) == 8);
static_assert(offsetof(BrokerCallbackRegistration, message) == 16);
static_assert(sizeof(BrokerNativeXfer) == 16);
static_assert(offsetof(BrokerNativeXfer, section) == 8);
