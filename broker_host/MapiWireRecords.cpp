// The Simple MAPI records that carry counts, on the wire: a recipient (MAPIAddress,
// MAPIResolveName and inside a message) and a message with its originator, recipients, files and
// file tags, in the 8-bit and wide forms. Every count field of a record that arrives is the count
// of what arrived; what a receiver gets is its own copy in blocks of the COM task allocator.
#include <objbase.h>

#include <type_traits>

#include "broker_host/ArrivedRecords.h"
#include "broker_host/BrokerInterfaces.h"
#include "broker_host/MapiWireRecords.h"
#include "broker_host/WireCodec.h"

using broker_host::wire::Reader;
using broker_host::wire::Writer;

namespace {

// The least wire size of a recipient and of a file: their fixed values and empty counts.
constexpr size_t kRecipientWireSize = 5 * 4;
constexpr size_t kFileWireSize = 6 * 4;

template <class Recip>
void PutRecipient(Writer& w, const Recip& r) {
  w.U32(static_cast<uint32_t>(r.ulReserved));
  w.U32(static_cast<uint32_t>(r.ulRecipClass));
  w.Text(r.lpszName);
  w.Text(r.lpszAddress);
  w.Block(r.lpEntryID, r.ulEIDSize > 0 ? static_cast<uint32_t>(r.ulEIDSize) : 0);
}

template <class Recip>
void FreeRecipient(Recip& r) {
  CoTaskMemFree(r.lpszName);
  CoTaskMemFree(r.lpszAddress);
  CoTaskMemFree(r.lpEntryID);
  r.lpszName = nullptr;
  r.lpszAddress = nullptr;
  r.lpEntryID = nullptr;
  r.ulEIDSize = 0;
}

// Frees the first `count` records of an array with `freeRecord`, then the array itself; a null
// array holds nothing (a count of none, or below 0, frees no record).
template <class Record, class Count, class FreeRecord>
void FreeRecords(Record* records, Count count, FreeRecord freeRecord) {
  for (Count i = 0; records && i < count; ++i) freeRecord(records[i]);
  CoTaskMemFree(records);
}

template <class Recip, class Count>
void FreeRecipientRecords(Recip* records, Count count) {
  FreeRecords(records, count, FreeRecipient<Recip>);
}

// Reads into a zeroed record; what was read stays for FreeRecipient when the rest fails.
template <class Recip>
bool GetRecipient(Reader& r, Recip& to) {
  uint32_t reserved = 0, recipClass = 0, size = 0;
  if (!r.U32(reserved) || !r.U32(recipClass)) return false;
  to.ulReserved = static_cast<LONG>(reserved);
  to.ulRecipClass = static_cast<LONG>(recipClass);
  if (!r.Text(to.lpszName) || !r.Text(to.lpszAddress) || !r.Block(to.lpEntryID, size)) return false;
  to.ulEIDSize = static_cast<LONG>(size);
  return true;
}

void PutTag(Writer& w, const MapiFileTagExt& t) {
  w.U32(static_cast<uint32_t>(t.ulReserved));
  w.Block(t.lpTag, t.cbTag > 0 ? static_cast<uint32_t>(t.cbTag) : 0);
  w.Block(t.lpEncoding, t.cbEncoding > 0 ? static_cast<uint32_t>(t.cbEncoding) : 0);
}

bool GetTag(Reader& r, MapiFileTagExt& to) {
  uint32_t reserved = 0, tagSize = 0, encodingSize = 0;
  if (!r.U32(reserved)) return false;
  to.ulReserved = static_cast<LONG>(reserved);
  const bool ok = r.Block(to.lpTag, tagSize) && r.Block(to.lpEncoding, encodingSize);
  to.cbTag = static_cast<LONG>(tagSize);
  to.cbEncoding = static_cast<LONG>(encodingSize);
  return ok;
}

void FreeTag(MapiFileTagExt* t) {
  if (!t) return;
  CoTaskMemFree(t->lpTag);
  CoTaskMemFree(t->lpEncoding);
  CoTaskMemFree(t);
}

template <class File>
void PutFile(Writer& w, const File& f) {
  w.U32(static_cast<uint32_t>(f.ulReserved));
  w.U32(static_cast<uint32_t>(f.flFlags));
  w.U32(static_cast<uint32_t>(f.nPosition));
  w.Text(f.lpszPathName);
  w.Text(f.lpszFileName);
  w.U32(f.lpFileType ? 1 : 0);
  if (f.lpFileType) PutTag(w, *f.lpFileType);
}

template <class File>
bool GetFile(Reader& r, File& to) {
  uint32_t reserved = 0, flags = 0, position = 0, hasTag = 0;
  if (!r.U32(reserved) || !r.U32(flags) || !r.U32(position)) return false;
  to.ulReserved = static_cast<LONG>(reserved);
  to.flFlags = static_cast<LONG>(flags);
  to.nPosition = static_cast<LONG>(position);
  if (!r.Text(to.lpszPathName) || !r.Text(to.lpszFileName) || !r.U32(hasTag) || hasTag > 1) return false;
  if (!hasTag) return true;
  void* tag = nullptr;
  if (!broker_host::wire::AllocateZeroed(1, sizeof(MapiFileTagExt), tag)) return false;
  to.lpFileType = static_cast<MapiFileTagExt*>(tag);
  return GetTag(r, *to.lpFileType);
}

template <class File>
void FreeFile(File& f) {
  CoTaskMemFree(f.lpszPathName);
  CoTaskMemFree(f.lpszFileName);
  FreeTag(f.lpFileType);
}

// Message and its recipient and file records: MapiMessage or MapiMessageW.
template <class Message>
struct MessageParts {
  using Recip = std::remove_pointer_t<decltype(Message::lpRecips)>;
  using File = std::remove_pointer_t<decltype(Message::lpFiles)>;
};

template <class Message>
unsigned char* PutMessage(unsigned char* buffer, ULONG offset, const Message& m, ULONG& end) {
  Writer w(buffer, offset);
  w.U32(static_cast<uint32_t>(m.ulReserved));
  w.Text(m.lpszSubject);
  w.Text(m.lpszNoteText);
  w.Text(m.lpszMessageType);
  w.Text(m.lpszDateReceived);
  w.Text(m.lpszConversationID);
  w.U32(static_cast<uint32_t>(m.flFlags));
  w.U32(m.lpOriginator ? 1 : 0);
  if (m.lpOriginator) PutRecipient(w, *m.lpOriginator);
  const uint32_t recipients = m.lpRecips && m.nRecipCount > 0 ? static_cast<uint32_t>(m.nRecipCount) : 0;
  w.U32(recipients);
  for (uint32_t i = 0; i < recipients; ++i) PutRecipient(w, m.lpRecips[i]);
  const uint32_t files = m.lpFiles && m.nFileCount > 0 ? static_cast<uint32_t>(m.nFileCount) : 0;
  w.U32(files);
  for (uint32_t i = 0; i < files; ++i) PutFile(w, m.lpFiles[i]);
  end = w.Offset();
  return w.Position();
}

template <class Message>
void FreeMessage(Message& m) {
  CoTaskMemFree(m.lpszSubject);
  CoTaskMemFree(m.lpszNoteText);
  CoTaskMemFree(m.lpszMessageType);
  CoTaskMemFree(m.lpszDateReceived);
  CoTaskMemFree(m.lpszConversationID);
  if (m.lpOriginator) {
    FreeRecipient(*m.lpOriginator);
    CoTaskMemFree(m.lpOriginator);
  }
  FreeRecipientRecords(m.lpRecips, m.nRecipCount);
  FreeRecords(m.lpFiles, m.nFileCount, FreeFile<typename MessageParts<Message>::File>);
  m = Message{};
}

template <class Message>
bool GetMessage(Reader& r, Message& m) {
  using Parts = MessageParts<Message>;
  uint32_t reserved = 0, flags = 0, hasOriginator = 0, recipients = 0, files = 0;
  if (!r.U32(reserved) || !r.Text(m.lpszSubject) || !r.Text(m.lpszNoteText) || !r.Text(m.lpszMessageType) ||
      !r.Text(m.lpszDateReceived) || !r.Text(m.lpszConversationID) || !r.U32(flags) || !r.U32(hasOriginator) ||
      hasOriginator > 1) {
    return false;
  }
  m.ulReserved = static_cast<LONG>(reserved);
  m.flFlags = static_cast<LONG>(flags);
  void* block = nullptr;
  if (hasOriginator) {
    if (!broker_host::wire::AllocateZeroed(1, sizeof(typename Parts::Recip), block)) return false;
    m.lpOriginator = static_cast<typename Parts::Recip*>(block);
    if (!GetRecipient(r, *m.lpOriginator)) return false;
  }
  // The counts become those of the arrays as far as they are filled: a failure part-way frees
  // exactly what was read.
  if (!r.Count(recipients, kRecipientWireSize) ||
      !broker_host::wire::AllocateZeroed(recipients, sizeof(typename Parts::Recip), block)) {
    return false;
  }
  m.lpRecips = static_cast<typename Parts::Recip*>(block);
  for (uint32_t i = 0; i < recipients; ++i) {
    m.nRecipCount = static_cast<LONG>(i + 1);
    if (!GetRecipient(r, m.lpRecips[i])) return false;
  }
  if (!r.Count(files, kFileWireSize) ||
      !broker_host::wire::AllocateZeroed(files, sizeof(typename Parts::File), block)) {
    return false;
  }
  m.lpFiles = static_cast<typename Parts::File*>(block);
  for (uint32_t i = 0; i < files; ++i) {
    m.nFileCount = static_cast<LONG>(i + 1);
    if (!GetFile(r, m.lpFiles[i])) return false;
  }
  return true;
}

template <class Message>
unsigned char* UnmarshalMessage(ULONG* flags, unsigned char* buffer, Message* m) {
  *m = Message{};
  Reader reader(buffer, broker_host::wire::BufferEnd(flags));
  if (!GetMessage(reader, *m)) {
    FreeMessage(*m);
    broker_host::wire::RejectRecord();
  }
  return reader.Position();
}

}  // namespace

extern "C" ULONG __RPC_USER MapiRecipDesc_UserSize(ULONG*, ULONG offset, MapiRecipDesc* recipient) {
  Writer w(nullptr, offset);
  PutRecipient(w, *recipient);
  return w.Offset();
}

extern "C" unsigned char* __RPC_USER MapiRecipDesc_UserMarshal(ULONG*, unsigned char* buffer,
                                                               MapiRecipDesc* recipient) {
  Writer w(buffer, 0);
  PutRecipient(w, *recipient);
  return w.Position();
}

extern "C" unsigned char* __RPC_USER MapiRecipDesc_UserUnmarshal(ULONG* flags, unsigned char* buffer,
                                                                 MapiRecipDesc* recipient) {
  *recipient = MapiRecipDesc{};
  Reader reader(buffer, broker_host::wire::BufferEnd(flags));
  if (!GetRecipient(reader, *recipient)) {
    FreeRecipient(*recipient);
    broker_host::wire::RejectRecord();
  }
  if (!broker_host::wire::OnClientSide(flags)) broker_host::NoteArrivedRecord(recipient);
  return reader.Position();
}

// Only a record of the list is ours: the stub frees a top-level array by its count parameter,
// which may name records that never arrived.
extern "C" void __RPC_USER MapiRecipDesc_UserFree(ULONG*, MapiRecipDesc* recipient) {
  if (broker_host::ForgetArrivedRecord(recipient)) FreeRecipient(*recipient);
}

void broker_host::wire::FreeRecipientFields(MapiRecipDesc& recipient) noexcept { FreeRecipient(recipient); }

void broker_host::wire::FreeRecipientArray(MapiRecipDesc* records, ULONG count) noexcept {
  FreeRecipientRecords(records, count);
}

// MAPIAddress's recipients: their count, each recipient, the closing count. In the host each
// record read is noted as arrived (the broker checks the array against that list), and the
// freeing routine frees exactly the records that the count names.
namespace {

void FreeRecipients(MapiRecipDesc* records, uint32_t count) {
  for (uint32_t i = 0; records && i < count; ++i) broker_host::ForgetArrivedRecord(&records[i]);
  FreeRecipientRecords(records, count);
}

unsigned char* PutRecipients(unsigned char* buffer, ULONG offset, const MapiRecipList& list, ULONG& end) {
  Writer w(buffer, offset);
  const uint32_t count = list.Records && list.Count > 0 ? static_cast<uint32_t>(list.Count) : 0;
  w.U32(count);
  for (uint32_t i = 0; i < count; ++i) PutRecipient(w, list.Records[i]);
  w.U32(broker_host::wire::ClosingCount(count));
  end = w.Offset();
  return w.Position();
}

// Reads the records into `list`; on failure frees what it read and leaves the list empty.
bool GetRecipients(Reader& r, MapiRecipList& list) {
  list = MapiRecipList{};
  uint32_t count = 0, closing = 0, filled = 0;
  void* block = nullptr;
  bool ok = r.Count(count, kRecipientWireSize) &&
            broker_host::wire::AllocateZeroed(count, sizeof(MapiRecipDesc), block);
  auto* records = static_cast<MapiRecipDesc*>(block);
  for (; ok && filled < count; ++filled) ok = GetRecipient(r, records[filled]);
  // A recipient refused part-way holds what it read: it is freed with the others.
  ok = ok && r.U32(closing) && closing == broker_host::wire::ClosingCount(count);
  if (!ok) {
    FreeRecipientRecords(records, filled);
    return false;
  }
  list.Count = static_cast<LONG>(count);
  list.Records = records;
  return true;
}

}  // namespace

extern "C" ULONG __RPC_USER MapiRecipList_UserSize(ULONG*, ULONG offset, MapiRecipList* list) {
  return broker_host::wire::SizeRecord(PutRecipients, offset, *list);
}

extern "C" unsigned char* __RPC_USER MapiRecipList_UserMarshal(ULONG*, unsigned char* buffer, MapiRecipList* list) {
  return broker_host::wire::MarshalRecord(PutRecipients, buffer, *list);
}

extern "C" unsigned char* __RPC_USER MapiRecipList_UserUnmarshal(ULONG* flags, unsigned char* buffer,
                                                                 MapiRecipList* list) {
  Reader reader(buffer, broker_host::wire::BufferEnd(flags));
  if (!GetRecipients(reader, *list)) {
    list->Count = broker_host::wire::kRefusedRecipientCount;
    return broker_host::wire::RefuseFinalRecord(flags);
  }
  if (!broker_host::wire::OnClientSide(flags)) {
    for (LONG i = 0; i < list->Count; ++i) broker_host::NoteArrivedRecord(&list->Records[i]);
  }
  return reader.Position();
}

extern "C" void __RPC_USER MapiRecipList_UserFree(ULONG*, MapiRecipList* list) {
  if (list->Count > 0) FreeRecipients(list->Records, static_cast<uint32_t>(list->Count));
  *list = MapiRecipList{};
}

// The four routines of a message form, by the names the generated code calls.
#define ORVN_MESSAGE_ROUTINES(Message)                                                                          \
  extern "C" ULONG __RPC_USER Message##_UserSize(ULONG*, ULONG offset, Message* m) {                            \
    return broker_host::wire::SizeRecord(PutMessage<Message>, offset, *m);                                      \
  }                                                                                                             \
  extern "C" unsigned char* __RPC_USER Message##_UserMarshal(ULONG*, unsigned char* buffer, Message* m) {       \
    return broker_host::wire::MarshalRecord(PutMessage<Message>, buffer, *m);                                   \
  }                                                                                                             \
  extern "C" unsigned char* __RPC_USER Message##_UserUnmarshal(ULONG* flags, unsigned char* buffer, Message* m) { \
    return UnmarshalMessage(flags, buffer, m);                                                                  \
  }                                                                                                             \
  extern "C" void __RPC_USER Message##_UserFree(ULONG*, Message* m) { FreeMessage(*m); }

ORVN_MESSAGE_ROUTINES(MapiMessage)
ORVN_MESSAGE_ROUTINES(MapiMessageW)
