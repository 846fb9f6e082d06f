#pragma once
// Conversion between the naturally aligned records of the broker's interface and the packed
// TWAIN records of the data source manager. Every field keeps its value bit for bit.
#include <cstdint>

#include "broker_host/BrokerInterfaces.h"
#include "broker_host/twain/TwainPacked.h"

namespace broker_host {

void ToPacked(const TwIdentity& mirror, tw::TW_IDENTITY& packed);
void ToMirror(const tw::TW_IDENTITY& packed, TwIdentity& mirror);

// The packed data of one call, large enough for every arm.
union TwainPackedData {
  tw::TW_CAPABILITY capability;
  tw::TW_EVENT event;
  tw::TW_IDENTITY identity;
  HWND parent;
  tw::TW_PENDINGXFERS pendingXfers;
  tw::TW_SETUPMEMXFER setupMemXfer;
  tw::TW_SETUPFILEXFER setupFileXfer;
  tw::TW_STATUS status;
  tw::TW_USERINTERFACE userInterface;
  uint32_t xferGroup;
  tw::TW_CUSTOMDSDATA customDsData;
  tw::TW_STATUSUTF8 statusUtf8;
  tw::TW_IMAGEINFO imageInfo;
  tw::TW_IMAGELAYOUT imageLayout;
  tw::TW_IMAGEMEMXFER imageMemXfer;
  HGLOBAL imageNativeXfer;
  tw::TW_PALETTE8 palette8;
  tw::TW_CALLBACK callback;
};

// Whether the DAT has an arm that the data source manager understands (the broker's own DATs
// have none).
bool HasPackedArm(uint16_t dat);
// Fills `packed` from the mirror arm of `dat`; false when the DAT has no packed arm.
bool ToPacked(uint16_t dat, const TwainData& mirror, TwainPackedData& packed);
// Writes the manager's answer back into the mirror arm of `dat`. A memory transfer keeps the
// client's buffer and never reports more bytes than that buffer holds.
void ToMirror(uint16_t dat, const TwainPackedData& packed, TwainData& mirror);

}  // namespace broker_host
