// TW_MEMORY and the global memory blocks of the TWAIN records on the wire.
//
// TW_MEMORY: its flags, then the buffer's bytes with their count. The length that a receiver
// sees is the count that arrived. The host gets a buffer of its own of exactly that size; a
// client's reply lands in the client's own buffer and is refused when it holds more bytes than
// that buffer.
//
// A global memory block: a form word, whether there is a block, then its bytes with their count
// and the closing count. The host gets a block of its own of exactly the bytes that arrived; a
// client's reply is written into the client's block, resized to what arrived.
//
// Both end a request (the data is its last part), so a malformed one that reaches the host is
// refused without raising: its record is marked, and the method's stub refuses the request
// before the broker sees it (TakeRefusedTwainRecords).
#include <objbase.h>

#include <cstring>

#include "broker_host/BrokerInterfaces.h"
#include "broker_host/TwainWireRecords.h"
#include "broker_host/WireCodec.h"

using broker_host::wire::Reader;
using broker_host::wire::Writer;

namespace {

// TW_MEMORY's mark of a refused record: a length that no arrival can give, and no buffer.
constexpr LONG kRefusedLength = -1;

// The form word of a block whose bytes cross: the value that the system's own routine writes for
// that form, so that its in-process form (a bare address) is told apart and refused.
constexpr uint32_t kBlockBytesForm = 0x52746457;

// The mark of a refused block: the address of this object, never a global memory handle.
const char g_refusedBlock = 0;
HGLOBAL RefusedBlock() { return const_cast<char*>(&g_refusedBlock); }

unsigned char* Put(unsigned char* buffer, ULONG offset, const TwMemory& memory, ULONG& end) {
  Writer writer(buffer, offset);
  writer.U32(static_cast<uint32_t>(memory.Flags));
  writer.Block(memory.TheMem, memory.Length > 0 ? static_cast<uint32_t>(memory.Length) : 0);
  end = writer.Offset();
  return writer.Position();
}

void Release(TwMemory& memory) {
  CoTaskMemFree(memory.TheMem);
  memory.TheMem = nullptr;
  memory.Length = 0;
}

unsigned char* PutBlock(unsigned char* buffer, ULONG offset, HGLOBAL block, ULONG& end) {
  Writer writer(buffer, offset);
  writer.U32(kBlockBytesForm);
  const bool present = block && block != RefusedBlock();
  writer.U32(present ? 1 : 0);
  if (present) {
    const uint32_t size = static_cast<uint32_t>(GlobalSize(block));
    const void* bytes = GlobalLock(block);
    static const unsigned char kNone = 0;
    writer.Block(bytes ? bytes : &kNone, bytes ? size : 0);
    if (bytes) GlobalUnlock(block);
    writer.U32(broker_host::wire::ClosingCount(bytes ? size : 0));
  }
  end = writer.Offset();
  return writer.Position();
}

// The client's own block, resized to `size` bytes (a new one when it had none); null on failure.
HGLOBAL ClientBlock(HGLOBAL block, uint32_t size) {
  if (!block) return GlobalAlloc(GMEM_MOVEABLE, size);
  if (GlobalSize(block) == size) return block;
  return GlobalReAlloc(block, size, GMEM_MOVEABLE);
}

bool CopyInto(HGLOBAL block, const unsigned char* bytes, uint32_t size) {
  if (size == 0) return true;
  void* to = GlobalLock(block);
  if (!to) return false;
  std::memcpy(to, bytes, size);
  GlobalUnlock(block);
  return true;
}

}  // namespace

extern "C" ULONG __RPC_USER TwMemory_UserSize(ULONG*, ULONG offset, TwMemory* memory) {
  return broker_host::wire::SizeRecord(Put, offset, *memory);
}

extern "C" unsigned char* __RPC_USER TwMemory_UserMarshal(ULONG*, unsigned char* buffer, TwMemory* memory) {
  return broker_host::wire::MarshalRecord(Put, buffer, *memory);
}

extern "C" unsigned char* __RPC_USER TwMemory_UserUnmarshal(ULONG* flags, unsigned char* buffer, TwMemory* memory) {
  Reader reader(buffer, broker_host::wire::BufferEnd(flags));
  uint32_t memoryFlags = 0, size = 0;
  if (broker_host::wire::OnClientSide(flags)) {
    // The answer to the client's own record: into the client's buffer, never beyond it.
    const uint32_t capacity = memory->TheMem && memory->Length > 0 ? static_cast<uint32_t>(memory->Length) : 0;
    if (!reader.U32(memoryFlags) || !reader.BlockInto(memory->TheMem, capacity, size)) {
      broker_host::wire::RejectRecord();
    }
  } else {
    memory->TheMem = nullptr;
    if (!reader.U32(memoryFlags) || !reader.Block(memory->TheMem, size)) {
      *memory = TwMemory{0, kRefusedLength, nullptr};
      return broker_host::wire::RefuseFinalRecord(flags);
    }
  }
  memory->Flags = static_cast<LONG>(memoryFlags);
  memory->Length = static_cast<LONG>(size);
  return reader.Position();
}

extern "C" void __RPC_USER TwMemory_UserFree(ULONG*, TwMemory* memory) { Release(*memory); }

extern "C" ULONG __RPC_USER TwGlobal_UserSize(ULONG*, ULONG offset, TwGlobal* block) {
  return broker_host::wire::SizeRecord(PutBlock, offset, *block);
}

extern "C" unsigned char* __RPC_USER TwGlobal_UserMarshal(ULONG*, unsigned char* buffer, TwGlobal* block) {
  return broker_host::wire::MarshalRecord(PutBlock, buffer, *block);
}

extern "C" unsigned char* __RPC_USER TwGlobal_UserUnmarshal(ULONG* flags, unsigned char* buffer, TwGlobal* block) {
  const bool client = broker_host::wire::OnClientSide(flags);
  if (!client) *block = nullptr;  // the stub's memory: nothing of the client's is in it
  Reader reader(buffer, broker_host::wire::BufferEnd(flags));
  uint32_t form = 0, present = 0, size = 0, closing = 0;
  const unsigned char* bytes = nullptr;
  bool ok = reader.U32(form) && form == kBlockBytesForm && reader.U32(present) && present <= 1;
  if (ok && present) {
    ok = reader.Span(bytes, size) && reader.U32(closing) && closing == broker_host::wire::ClosingCount(size);
  }
  if (!ok) {
    *block = RefusedBlock();
    return broker_host::wire::RefuseFinalRecord(flags);
  }
  if (!present) {
    *block = nullptr;
    return reader.Position();
  }
  HGLOBAL target = client ? ClientBlock(*block, size) : GlobalAlloc(GMEM_MOVEABLE, size);
  if (!target || !CopyInto(target, bytes, size)) {
    if (target && !client) GlobalFree(target);
    if (client) broker_host::wire::RejectRecord();
    *block = RefusedBlock();
    return broker_host::wire::RefuseFinalRecord(flags);
  }
  *block = target;
  return reader.Position();
}

extern "C" void __RPC_USER TwGlobal_UserFree(ULONG*, TwGlobal* block) {
  if (*block && *block != RefusedBlock()) GlobalFree(*block);
  *block = nullptr;
}

namespace {

// The arms (DAT values) that hold a block or a memory record.
constexpr uint16_t kCapability = 0x0001;
constexpr uint16_t kCustomDsData = 0x000C;
constexpr uint16_t kStatusUtf8 = 0x0011;
constexpr uint16_t kImageMemXfer = 0x0103;
constexpr uint16_t kImageNativeXfer = 0x0104;

// Clears a refused block's mark; true when it was one.
bool TakeRefused(TwGlobal& block) {
  if (block != RefusedBlock()) return false;
  block = nullptr;
  return true;
}

}  // namespace

bool broker_host::wire::TakeRefusedTwainRecords(uint16_t dat, TwainData& data) noexcept {
  switch (dat) {
    case kCapability: return TakeRefused(data.capability.hContainer);
    case kCustomDsData: return TakeRefused(data.customDsData.hData);
    case kStatusUtf8: return TakeRefused(data.statusUtf8.UTF8string);
    case kImageNativeXfer: return TakeRefused(data.imageNativeXfer);
    case kImageMemXfer: {
      TwMemory& memory = data.imageMemXfer.Memory;
      if (memory.Length != kRefusedLength || memory.TheMem) return false;
      memory.Length = 0;
      return true;
    }
    default: return false;
  }
}
