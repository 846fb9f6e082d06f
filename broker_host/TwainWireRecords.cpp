// TW_MEMORY on the wire: its flags, then the buffer's bytes with their count. The length that a
// receiver sees is the count that arrived. The host gets a buffer of its own of exactly that
// size; a client's reply lands in the client's own buffer and is refused when it holds more
// bytes than that buffer.
#include <objbase.h>

#include "broker_host/BrokerInterfaces.h"
#include "broker_host/WireCodec.h"

using broker_host::wire::Reader;
using broker_host::wire::Writer;

namespace {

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

}  // namespace

extern "C" ULONG __RPC_USER TwMemory_UserSize(ULONG*, ULONG offset, TwMemory* memory) {
  ULONG end = 0;
  Put(nullptr, offset, *memory, end);
  return end;
}

extern "C" unsigned char* __RPC_USER TwMemory_UserMarshal(ULONG*, unsigned char* buffer, TwMemory* memory) {
  ULONG unused = 0;
  return Put(buffer, 0, *memory, unused);
}

extern "C" unsigned char* __RPC_USER TwMemory_UserUnmarshal(ULONG* flags, unsigned char* buffer, TwMemory* memory) {
  Reader reader(buffer, broker_host::wire::BufferEnd(flags));
  uint32_t memoryFlags = 0, size = 0;
  if (!reader.U32(memoryFlags)) broker_host::wire::RejectRecord();
  if (broker_host::wire::OnClientSide(flags)) {
    // The answer to the client's own record: into the client's buffer, never beyond it.
    const uint32_t capacity = memory->TheMem && memory->Length > 0 ? static_cast<uint32_t>(memory->Length) : 0;
    if (!reader.BlockInto(memory->TheMem, capacity, size)) broker_host::wire::RejectRecord();
  } else {
    memory->TheMem = nullptr;
    if (!reader.Block(memory->TheMem, size)) broker_host::wire::RejectRecord();
  }
  memory->Flags = static_cast<LONG>(memoryFlags);
  memory->Length = static_cast<LONG>(size);
  return reader.Position();
}

extern "C" void __RPC_USER TwMemory_UserFree(ULONG*, TwMemory* memory) { Release(*memory); }
