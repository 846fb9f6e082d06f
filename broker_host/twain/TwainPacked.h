#pragma once
// The TWAIN 2 records as the data source manager sees them on Windows: 2-byte packing, 16-bit
// fields unsigned or signed as TWAIN declares them. Our own definitions of the wire format; the
// broker converts between these and the naturally aligned records of its COM interface.
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace tw {

// Return codes.
constexpr uint16_t TWRC_SUCCESS = 0;
// Return codes are plain values, not bits: compare them for equality, since TWRC_CANCEL (3) would
// also match a bit test for TWRC_FAILURE (1).
constexpr uint16_t TWRC_FAILURE = 1;
constexpr uint16_t TWRC_CHECKSTATUS = 2;
constexpr uint16_t TWRC_CANCEL = 3;
constexpr uint16_t TWRC_DSEVENT = 4;
constexpr uint16_t TWRC_NOTDSEVENT = 5;
constexpr uint16_t TWRC_XFERDONE = 6;
constexpr uint16_t TWRC_ENDOFLIST = 7;

// Data groups.
constexpr uint32_t DG_CONTROL = 0x0001;
constexpr uint32_t DG_IMAGE = 0x0002;

// Data argument types.
constexpr uint16_t DAT_NULL = 0x0000;
// The numbers are part of the protocol and must not be renumbered. Those from 0x0101 on belong to
// the image group, the lower ones to the control group.
constexpr uint16_t DAT_CAPABILITY = 0x0001;
constexpr uint16_t DAT_EVENT = 0x0002;
constexpr uint16_t DAT_IDENTITY = 0x0003;
constexpr uint16_t DAT_PARENT = 0x0004;
constexpr uint16_t DAT_PENDINGXFERS = 0x0005;
constexpr uint16_t DAT_SETUPMEMXFER = 0x0006;
constexpr uint16_t DAT_SETUPFILEXFER = 0x0007;
constexpr uint16_t DAT_STATUS = 0x0008;
constexpr uint16_t DAT_USERINTERFACE = 0x0009;
constexpr uint16_t DAT_XFERGROUP = 0x000A;
constexpr uint16_t DAT_CUSTOMDSDATA = 0x000C;
constexpr uint16_t DAT_CALLBACK = 0x0010;
constexpr uint16_t DAT_STATUSUTF8 = 0x0011;
constexpr uint16_t DAT_IMAGEINFO = 0x0101;
constexpr uint16_t DAT_IMAGELAYOUT = 0x0102;
constexpr uint16_t DAT_IMAGEMEMXFER = 0x0103;
constexpr uint16_t DAT_IMAGENATIVEXFER = 0x0104;
constexpr uint16_t DAT_IMAGEFILEXFER = 0x0105;
constexpr uint16_t DAT_PALETTE8 = 0x010A;

// Messages.
constexpr uint16_t MSG_NULL = 0x0000;
// A message has meaning only together with its data group and data argument type.
constexpr uint16_t MSG_GET = 0x0001;
constexpr uint16_t MSG_SET = 0x0006;
constexpr uint16_t MSG_XFERREADY = 0x0101;
constexpr uint16_t MSG_CLOSEDSREQ = 0x0102;
constexpr uint16_t MSG_GETFIRST = 0x0004;
constexpr uint16_t MSG_GETNEXT = 0x0005;
constexpr uint16_t MSG_OPENDSM = 0x0301;
constexpr uint16_t MSG_CLOSEDSM = 0x0302;
constexpr uint16_t MSG_PROCESSEVENT = 0x0601;
constexpr uint16_t MSG_REGISTER_CALLBACK = 0x0902;

// TW_MEMORY flags: who owns the memory and what TheMem is.
constexpr uint32_t TWMF_POINTER = 0x0008;
// The two flags are alternatives: TheMem is either an address or a global memory handle that has
// to be locked first.
constexpr uint32_t TWMF_HANDLE = 0x0010;

#pragma pack(push, 2)

struct TW_VERSION {
  uint16_t MajorNum;
  uint16_t MinorNum;
  uint16_t Language;
  uint16_t Country;
  char Info[34];
};

// SupportedGroups directly follows the two protocol numbers at offset 50; natural alignment would
// move it to 52 and shift all the names after it.
struct TW_IDENTITY {
  uint32_t Id;
  TW_VERSION Version;
  uint16_t ProtocolMajor;
  uint16_t ProtocolMinor;
  uint32_t SupportedGroups;
  char Manufacturer[34];
  char ProductFamily[34];
  char ProductName[34];
};

// A fixed-point number, Whole + Frac / 65536. Frac is unsigned and always adds, so -1.5 is Whole
// -2 with Frac 32768.
struct TW_FIX32 {
  int16_t Whole;
  uint16_t Frac;
};

struct TW_FRAME {
  TW_FIX32 Left;
  TW_FIX32 Top;
  TW_FIX32 Right;
  TW_FIX32 Bottom;
};

struct TW_ELEMENT8 {
  uint8_t Index;
  uint8_t Channel1;
  uint8_t Channel2;
  uint8_t Channel3;
};

struct TW_MEMORY {
  uint32_t Flags;
  uint32_t Length;
  void* TheMem;
};

// With 8-byte handles this takes 12 bytes; natural alignment would pad it to 16 and put hContainer
// at 8 instead of 4.
struct TW_CAPABILITY {
  uint16_t Cap;
  uint16_t ConType;
  HGLOBAL hContainer;
};

struct TW_EVENT {
  void* pEvent;  // a MSG
  uint16_t TWMessage;
};

// EOJ starts at offset 2, so the record takes 6 bytes, not 8.
struct TW_PENDINGXFERS {
  uint16_t Count;
  uint32_t EOJ;
};

struct TW_SETUPMEMXFER {
  uint32_t MinBufSize;
  uint32_t MaxBufSize;
  uint32_t Preferred;
};

// The name is a fixed array inside the record, so a path has to fit in 256 bytes with its
// terminator.
struct TW_SETUPFILEXFER {
  char FileName[256];
  uint16_t Format;
  int16_t VRefNum;
};

struct TW_STATUS {
  uint16_t ConditionCode;
  uint16_t Data;
};

struct TW_USERINTERFACE {
  uint16_t ShowUI;
  uint16_t ModalUI;
  HWND hParent;
};

// InfoLength describes the block behind hData; the record itself holds only the handle.
struct TW_CUSTOMDSDATA {
  uint32_t InfoLength;
  HGLOBAL hData;
};

struct TW_STATUSUTF8 {
  TW_STATUS Status;
  uint32_t Size;
  HGLOBAL UTF8string;
};

struct TW_IMAGEINFO {
  TW_FIX32 XResolution;
  TW_FIX32 YResolution;
  int32_t ImageWidth;
  int32_t ImageLength;
  int16_t SamplesPerPixel;
  int16_t BitsPerSample[8];
  int16_t BitsPerPixel;
  uint16_t Planar;
  int16_t PixelType;
  uint16_t Compression;
};

struct TW_IMAGELAYOUT {
  TW_FRAME Frame;
  uint32_t DocumentNumber;
  uint32_t PageNumber;
  uint32_t FrameNumber;
};

// The leading 16-bit field puts the six 32-bit fields at offsets 2 to 22 and Memory at 26.
struct TW_IMAGEMEMXFER {
  uint16_t Compression;
  uint32_t BytesPerRow;
  uint32_t Columns;
  uint32_t Rows;
  uint32_t XOffset;
  uint32_t YOffset;
  uint32_t BytesWritten;
  TW_MEMORY Memory;
};

// The record has its full 1028 bytes (4 + 256 * 4) however few colours NumColors states.
struct TW_PALETTE8 {
  uint16_t NumColors;
  uint16_t PaletteType;
  TW_ELEMENT8 Colors[256];
};

using DSMENTRYPROC = uint16_t(WINAPI*)(TW_IDENTITY* origin, TW_IDENTITY* dest, uint32_t dg, uint16_t dat,
                                       uint16_t msg, void* data);
// The callback that the data source manager calls; the last argument is the registration's RefCon.
using TWAINCALLBACKPROC = uint16_t(WINAPI*)(TW_IDENTITY* origin, TW_IDENTITY* dest, uint32_t dg, uint16_t dat,
                                            uint16_t msg, void* refCon);

// RefCon has 32 bits even in a 64-bit process, so it cannot carry a pointer there; an index fits.
struct TW_CALLBACK {
  void* CallBackProc;
  uint32_t RefCon;
  uint16_t Message;
};

// With 8-byte pointers DSM_Entry lies at offset 4 and the whole record takes 44 bytes.
struct TW_ENTRYPOINT {
  uint32_t Size;
  DSMENTRYPROC DSM_Entry;
  void* DSM_MemAllocate;
  void* DSM_MemFree;
  void* DSM_MemLock;
  void* DSM_MemUnlock;
};

#pragma pack(pop)

// Four 16-bit fields and 34 characters: 8 + 34 = 42.
static_assert(sizeof(TW_VERSION) == 42);
static_assert(sizeof(TW_IDENTITY) == 156);
static_assert(offsetof(TW_IDENTITY, ProtocolMajor) == 46 && offsetof(TW_IDENTITY, SupportedGroups) == 50 &&
              offsetof(TW_IDENTITY, Manufacturer) == 54 && offsetof(TW_IDENTITY, ProductName) == 122);
static_assert(sizeof(TW_FIX32) == 4 && sizeof(TW_FRAME) == 16 && sizeof(TW_ELEMENT8) == 4);
static_assert(sizeof(TW_MEMORY) == 8 + sizeof(void*));
static_assert(sizeof(TW_CAPABILITY) == 4 + sizeof(void*));
static_assert(sizeof(TW_EVENT) == 2 + sizeof(void*));
static_assert(sizeof(TW_PENDINGXFERS) == 6);
static_assert(sizeof(TW_SETUPMEMXFER) == 12);
static_assert(sizeof(TW_SETUPFILEXFER) == 260);
static_assert(sizeof(TW_STATUS) == 4);
static_assert(sizeof(TW_USERINTERFACE) == 4 + sizeof(void*));
static_assert(sizeof(TW_CUSTOMDSDATA) == 4 + sizeof(void*));
static_assert(sizeof(TW_STATUSUTF8) == 8 + sizeof(void*));
static_assert(sizeof(TW_IMAGEINFO) == 42);
static_assert(sizeof(TW_IMAGELAYOUT) == 28);
static_assert(sizeof(TW_IMAGEMEMXFER) == 26 + sizeof(TW_MEMORY));
static_assert(sizeof(TW_PALETTE8) == 1028);
static_assert(sizeof(TW_CALLBACK) == 6 + sizeof(void*));
static_assert(sizeof(TW_ENTRYPOINT) == 4 + 5 * sizeof(void*));

}  // namespace tw
