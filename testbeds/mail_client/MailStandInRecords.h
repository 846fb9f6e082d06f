#pragma once
// The Simple MAPI records as a mail library sees them, written out independently of the host's
// interface definition so that a layout slip on either side shows up in the tests.
#include <windows.h>

#include <cstddef>

namespace orvn::mailstandin {

struct RecipDesc {
  ULONG ulReserved;
  ULONG ulRecipClass;
  char* lpszName;
  char* lpszAddress;
  ULONG ulEIDSize;
  void* lpEntryID;
};

// Must keep the field names of RecipDesc, because one template in the exports logs both.
struct RecipDescW {
  ULONG ulReserved;
  ULONG ulRecipClass;
  wchar_t* lpszName;
  wchar_t* lpszAddress;
  ULONG ulEIDSize;
  void* lpEntryID;
};

struct FileTagExt {
  ULONG ulReserved;
  ULONG cbTag;
  BYTE* lpTag;
  ULONG cbEncoding;
  BYTE* lpEncoding;
};

// The character type changes what the strings point to but not the layout, as pointers have one
// size.
template <typename Char>
struct FileDescT {
  ULONG ulReserved;
  ULONG flFlags;
  ULONG nPosition;
  Char* lpszPathName;
  Char* lpszFileName;
  FileTagExt* lpFileType;
};

// Char and Recip must agree in width, as in the aliases below.
template <typename Char, typename Recip>
struct MessageT {
  ULONG ulReserved;
  Char* lpszSubject;
  Char* lpszNoteText;
  Char* lpszMessageType;
  Char* lpszDateReceived;
  Char* lpszConversationID;
  ULONG flFlags;
  Recip* lpOriginator;
  ULONG nRecipCount;
  Recip* lpRecips;
  ULONG nFileCount;
  FileDescT<Char>* lpFiles;
};

using FileDesc = FileDescT<char>;
using FileDescW = FileDescT<wchar_t>;
using Message = MessageT<char, RecipDesc>;
using MessageW = MessageT<wchar_t, RecipDescW>;

struct MapiInit {
  ULONG ulVersion;
  ULONG ulFlags;
};

#ifdef _WIN64
// On 64-bit, ulEIDSize at 24 is followed by four bytes of padding, which puts lpEntryID at 32 and
// the end at 40.
static_assert(sizeof(RecipDesc) == 40 && offsetof(RecipDesc, lpszName) == 8 && offsetof(RecipDesc, lpszAddress) == 16 &&
              offsetof(RecipDesc, ulEIDSize) == 24 && offsetof(RecipDesc, lpEntryID) == 32);
static_assert(sizeof(FileTagExt) == 32 && offsetof(FileTagExt, lpTag) == 8 && offsetof(FileTagExt, cbEncoding) == 16 &&
              offsetof(FileTagExt, lpEncoding) == 24);
static_assert(sizeof(FileDesc) == 40 && offsetof(FileDesc, nPosition) == 8 && offsetof(FileDesc, lpszPathName) == 16 &&
              offsetof(FileDesc, lpszFileName) == 24 && offsetof(FileDesc, lpFileType) == 32);
static_assert(sizeof(Message) == 96 && offsetof(Message, lpszSubject) == 8 && offsetof(Message, lpszConversationID) == 40 &&
              offsetof(Message, flFlags) == 48 && offsetof(Message, lpOriginator) == 56 &&
              offsetof(Message, nRecipCount) == 64 && offsetof(Message, lpRecips) == 72 &&
              offsetof(Message, nFileCount) == 80 && offsetof(Message, lpFiles) == 88);
static_assert(sizeof(MessageW) == 96 && sizeof(RecipDescW) == 40 && sizeof(FileDescW) == 40);
#endif
static_assert(sizeof(MapiInit) == 8);

}  // namespace orvn::mailstandin
