/*
 * Converts TWAIN records between the 2-byte packed form that the data source manager uses and the
 * form of the COM interface. One template per record lists its fields and serves both directions,
 * with Copy bridging differences in type. ToPacked prepares a call by clearing the target and
 * filling the arm that the data argument type selects; ToMirror brings the results back into the
 * client's record. Handles and pointers are carried over as values, so both forms refer to the
 * same memory and nothing is allocated or freed.
 */
#include "broker_host/twain/TwainRecords.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace broker_host {

namespace {

// Field copies between the two layouts: same value, other width of signedness where TWAIN and
// the interface declare the field differently.
template <class To, class From>
void Copy(To& to, const From& from) {
  if constexpr (std::is_array_v<To>) {
    // The whole array is copied, including the bytes after a terminator; no terminator is added
    // when the source has none.
    static_assert(sizeof(To) == sizeof(From));
    std::memcpy(to, from, sizeof(To));
  } else if constexpr (std::is_pointer_v<To> || std::is_pointer_v<From>) {
    // A handle or pointer may be an integer or another pointer type in the other form. No size
    // check guards this branch, so a new field of this kind needs its widths compared by hand.
    to = reinterpret_cast<To>(from);
  } else {
    // Equal width keeps every bit through a change of sign: an unsigned 16-bit 65535 becomes -1
    // and turns into 65535 again on the way back. A field of different width fails to compile
    // here.
    static_assert(sizeof(To) == sizeof(From));
    to = static_cast<To>(from);
  }
}

// One function per record, used for both directions: `a` and `b` are the two forms.
template <class A, class B>
void Fix32(A& a, const B& b) {
  // The destination comes first in all these templates. The source is const, so a call with the
  // two swapped does not compile.
  Copy(a.Whole, b.Whole);
  Copy(a.Frac, b.Frac);
}
template <class A, class B>
void Frame(A& a, const B& b) {
  Fix32(a.Left, b.Left);
  Fix32(a.Top, b.Top);
  Fix32(a.Right, b.Right);
  Fix32(a.Bottom, b.Bottom);
}
// Fields are copied by name, one at a time, because padding puts them at different offsets in the
// two forms; a memcpy of the whole record would shift values. A field added to a record must be
// added here too, or it is silently dropped in both directions.
template <class A, class B>
void Identity(A& a, const B& b) {
  Copy(a.Id, b.Id);
  Copy(a.Version.MajorNum, b.Version.MajorNum);
  Copy(a.Version.MinorNum, b.Version.MinorNum);
  Copy(a.Version.Language, b.Version.Language);
  Copy(a.Version.Country, b.Version.Country);
  Copy(a.Version.Info, b.Version.Info);
  Copy(a.ProtocolMajor, b.ProtocolMajor);
  Copy(a.ProtocolMinor, b.ProtocolMinor);
  Copy(a.SupportedGroups, b.SupportedGroups);
  Copy(a.Manufacturer, b.Manufacturer);
  Copy(a.ProductFamily, b.ProductFamily);
  Copy(a.ProductName, b.ProductName);
}
// The container behind the handle is not converted: its contents are packed data that both sides
// read in place.
template <class A, class B>
void Capability(A& a, const B& b) {
  Copy(a.Cap, b.Cap);
  Copy(a.ConType, b.ConType);
  Copy(a.hContainer, b.hContainer);
}
// Only the address of the message is copied, so the MSG must outlive the use of the converted
// record.
template <class A, class B>
void Event(A& a, const B& b) {
  Copy(a.pEvent, b.pEvent);
  Copy(a.TWMessage, b.TWMessage);
}
template <class A, class B>
void PendingXfers(A& a, const B& b) {
  Copy(a.Count, b.Count);
  Copy(a.EOJ, b.EOJ);
}
template <class A, class B>
void SetupMemXfer(A& a, const B& b) {
  Copy(a.MinBufSize, b.MinBufSize);
  Copy(a.MaxBufSize, b.MaxBufSize);
  Copy(a.Preferred, b.Preferred);
}
template <class A, class B>
void SetupFileXfer(A& a, const B& b) {
  Copy(a.FileName, b.FileName);
  Copy(a.Format, b.Format);
  Copy(a.VRefNum, b.VRefNum);
}
template <class A, class B>
void Status(A& a, const B& b) {
  Copy(a.ConditionCode, b.ConditionCode);
  Copy(a.Data, b.Data);
}
template <class A, class B>
void UserInterface(A& a, const B& b) {
  Copy(a.ShowUI, b.ShowUI);
  Copy(a.ModalUI, b.ModalUI);
  Copy(a.hParent, b.hParent);
}
template <class A, class B>
void CustomDsData(A& a, const B& b) {
  Copy(a.InfoLength, b.InfoLength);
  Copy(a.hData, b.hData);
}
// Size and UTF8string belong together: the size describes the block behind the handle.
template <class A, class B>
void StatusUtf8(A& a, const B& b) {
  Status(a.Status, b.Status);
  Copy(a.Size, b.Size);
  Copy(a.UTF8string, b.UTF8string);
}
template <class A, class B>
void ImageInfo(A& a, const B& b) {
  Fix32(a.XResolution, b.XResolution);
  Fix32(a.YResolution, b.YResolution);
  Copy(a.ImageWidth, b.ImageWidth);
  Copy(a.ImageLength, b.ImageLength);
  Copy(a.SamplesPerPixel, b.SamplesPerPixel);
  // Both forms must have at least eight entries; all are copied, whatever SamplesPerPixel says.
  for (int i = 0; i < 8; ++i) Copy(a.BitsPerSample[i], b.BitsPerSample[i]);
  Copy(a.BitsPerPixel, b.BitsPerPixel);
  Copy(a.Planar, b.Planar);
  Copy(a.PixelType, b.PixelType);
  Copy(a.Compression, b.Compression);
}
template <class A, class B>
void ImageLayout(A& a, const B& b) {
  Frame(a.Frame, b.Frame);
  Copy(a.DocumentNumber, b.DocumentNumber);
  Copy(a.PageNumber, b.PageNumber);
  Copy(a.FrameNumber, b.FrameNumber);
}
// Leaves out Memory.Length and Memory.TheMem, which the two directions treat differently; the
// callers deal with them.
template <class A, class B>
void ImageMemXferFields(A& a, const B& b) {
  Copy(a.Compression, b.Compression);
  Copy(a.BytesPerRow, b.BytesPerRow);
  Copy(a.Columns, b.Columns);
  Copy(a.Rows, b.Rows);
  Copy(a.XOffset, b.XOffset);
  Copy(a.YOffset, b.YOffset);
  Copy(a.BytesWritten, b.BytesWritten);
  Copy(a.Memory.Flags, b.Memory.Flags);
}
template <class A, class B>
void Palette8(A& a, const B& b) {
  Copy(a.NumColors, b.NumColors);
  Copy(a.PaletteType, b.PaletteType);
  // All 256 entries are copied and NumColors is not used as a bound, so a wrong count cannot lead
  // the loop outside the arrays.
  for (int i = 0; i < 256; ++i) {
    Copy(a.Colors[i].Index, b.Colors[i].Index);
    Copy(a.Colors[i].Channel1, b.Colors[i].Channel1);
    Copy(a.Colors[i].Channel2, b.Colors[i].Channel2);
    Copy(a.Colors[i].Channel3, b.Colors[i].Channel3);
  }
}

}  // namespace

void ToPacked(const TwIdentity& mirror, tw::TW_IDENTITY& packed) { Identity(packed, mirror); }
void ToMirror(const tw::TW_IDENTITY& packed, TwIdentity& mirror) { Identity(mirror, packed); }

// Has to list the same types as the switch in ToPacked, so that a type accepted here can also be
// converted. DAT_CALLBACK and DAT_IMAGEFILEXFER are not among them and give false.
bool HasPackedArm(uint16_t dat) {
  switch (dat) {
    case tw::DAT_NULL:
    case tw::DAT_CAPABILITY:
    case tw::DAT_EVENT:
    case tw::DAT_IDENTITY:
    case tw::DAT_PARENT:
    case tw::DAT_PENDINGXFERS:
    case tw::DAT_SETUPMEMXFER:
    case tw::DAT_SETUPFILEXFER:
    case tw::DAT_STATUS:
    case tw::DAT_USERINTERFACE:
    case tw::DAT_XFERGROUP:
    case tw::DAT_CUSTOMDSDATA:
    case tw::DAT_STATUSUTF8:
    case tw::DAT_IMAGEINFO:
    case tw::DAT_IMAGELAYOUT:
    case tw::DAT_IMAGEMEMXFER:
    case tw::DAT_IMAGENATIVEXFER:
    case tw::DAT_PALETTE8:
      return true;
  }
  return false;
}

bool ToPacked(uint16_t dat, const TwainData& m, TwainPackedData& p) {
  // Clears the full size, not just the selected arm, so no bytes of an earlier call remain. When
  // the type is unknown and the result is false, the output is therefore all zero.
  std::memset(&p, 0, sizeof p);
  switch (dat) {
    // Counts as success with nothing to fill: the data stays zero.
    case tw::DAT_NULL: break;
    case tw::DAT_CAPABILITY: Capability(p.capability, m.capability); break;
    case tw::DAT_EVENT: Event(p.event, m.event); break;
    case tw::DAT_IDENTITY: Identity(p.identity, m.identity); break;
    case tw::DAT_PARENT: p.parent = m.parent; break;
    case tw::DAT_PENDINGXFERS: PendingXfers(p.pendingXfers, m.pendingXfers); break;
    case tw::DAT_SETUPMEMXFER: SetupMemXfer(p.setupMemXfer, m.setupMemXfer); break;
    case tw::DAT_SETUPFILEXFER: SetupFileXfer(p.setupFileXfer, m.setupFileXfer); break;
    case tw::DAT_STATUS: Status(p.status, m.status); break;
    case tw::DAT_USERINTERFACE: UserInterface(p.userInterface, m.userInterface); break;
    case tw::DAT_XFERGROUP: Copy(p.xferGroup, m.xferGroup); break;
    case tw::DAT_CUSTOMDSDATA: CustomDsData(p.customDsData, m.customDsData); break;
    case tw::DAT_STATUSUTF8: StatusUtf8(p.statusUtf8, m.statusUtf8); break;
    case tw::DAT_IMAGEINFO: ImageInfo(p.imageInfo, m.imageInfo); break;
    case tw::DAT_IMAGELAYOUT: ImageLayout(p.imageLayout, m.imageLayout); break;
    case tw::DAT_IMAGEMEMXFER:
      // Client flags of 0x0011 end up as 0x0009: the handle bit is cleared, the pointer bit set
      // and the rest kept.
      ImageMemXferFields(p.imageMemXfer, m.imageMemXfer);
      Copy(p.imageMemXfer.Memory.Length, m.imageMemXfer.Memory.Length);
      p.imageMemXfer.Memory.TheMem = m.imageMemXfer.Memory.TheMem;
      // The host's copy of the client's buffer is plain memory, whatever the client said.
      p.imageMemXfer.Memory.Flags = (p.imageMemXfer.Memory.Flags & ~tw::TWMF_HANDLE) | tw::TWMF_POINTER;
      break;
    case tw::DAT_IMAGENATIVEXFER: p.imageNativeXfer = m.imageNativeXfer; break;
    case tw::DAT_PALETTE8: Palette8(p.palette8, m.palette8); break;
    default: return false;
  }
  return true;
}

// Unlike ToPacked this does not clear its target, since the client's record still holds values
// needed here, such as the buffer length. DAT_NULL and unknown types leave it unchanged.
void ToMirror(uint16_t dat, const TwainPackedData& p, TwainData& m) {
  switch (dat) {
    case tw::DAT_CAPABILITY: Capability(m.capability, p.capability); break;
    case tw::DAT_EVENT: Event(m.event, p.event); break;
    case tw::DAT_IDENTITY: Identity(m.identity, p.identity); break;
    case tw::DAT_PARENT: m.parent = p.parent; break;
    case tw::DAT_PENDINGXFERS: PendingXfers(m.pendingXfers, p.pendingXfers); break;
    case tw::DAT_SETUPMEMXFER: SetupMemXfer(m.setupMemXfer, p.setupMemXfer); break;
    case tw::DAT_SETUPFILEXFER: SetupFileXfer(m.setupFileXfer, p.setupFileXfer); break;
    case tw::DAT_STATUS: Status(m.status, p.status); break;
    case tw::DAT_USERINTERFACE: UserInterface(m.userInterface, p.userInterface); break;
    case tw::DAT_XFERGROUP: Copy(m.xferGroup, p.xferGroup); break;
    case tw::DAT_CUSTOMDSDATA: CustomDsData(m.customDsData, p.customDsData); break;
    case tw::DAT_STATUSUTF8: StatusUtf8(m.statusUtf8, p.statusUtf8); break;
    case tw::DAT_IMAGEINFO: ImageInfo(m.imageInfo, p.imageInfo); break;
    case tw::DAT_IMAGELAYOUT: ImageLayout(m.imageLayout, p.imageLayout); break;
    case tw::DAT_IMAGEMEMXFER: {
      // This call must not touch Memory.Length, because the client's original value is read from
      // it just below.
      ImageMemXferFields(m.imageMemXfer, p.imageMemXfer);
      // The buffer is the client's and travels back with its own length: the manager cannot
      // make it longer or move it.
      const uint32_t capacity = static_cast<uint32_t>(m.imageMemXfer.Memory.Length);
      // With a client buffer of 65536 bytes, a returned length of 70000 is cut to 65536, while
      // 4096 is passed on as it is. TheMem is not copied back, so the client's own pointer stays
      // in place.
      Copy(m.imageMemXfer.Memory.Length, std::min(p.imageMemXfer.Memory.Length, capacity));
      break;
    }
    // The image handle is still one of this process; passing it on here does not make it usable in
    // another.
    case tw::DAT_IMAGENATIVEXFER: m.imageNativeXfer = p.imageNativeXfer; break;
    case tw::DAT_PALETTE8: Palette8(m.palette8, p.palette8); break;
    default: break;
  }
}

}  // namespace broker_host
