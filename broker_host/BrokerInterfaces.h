#pragma once
// The five interfaces that cross between OrvnHost and its client, their records, and the class
// ids of the brokers that IBrokerHost::CreateObject makes. Generated from idl/*.idl; host and
// client are built from the same definition and register the same proxy/stub code
// (RegisterProxyStubs).
#include <windows.h>
#include <ocidl.h>

#include "BrokerHost.h"
#include "MapiBroker.h"
#include "TwainBroker.h"

// Broker class ids, answered by IBrokerHost::CreateObject.
inline constexpr CLSID CLSID_MapiBroker = {0x129C5910, 0x5FDC, 0x4966, {0x82, 0x7C, 0xE5, 0x2E, 0xFF, 0xA4, 0x0A, 0xB0}};
inline constexpr CLSID CLSID_TwainBroker = {0x755BBD3D, 0xE192, 0x4291, {0xA6, 0x04, 0xFD, 0x80, 0xD3, 0x2A, 0x0E, 0xB2}};
