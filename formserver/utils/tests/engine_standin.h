// The stand-in for the engine's application object "KrServer.CKrApplication" (a local server
// program): its class id, the description that lets a client ask for the engine's interface over
// the local-server transport, and the registry text that registers it in a sandbox. The stand-in
// appends one line per call to "engine_calls.txt" in the sandbox root: "QueryAccountStatus", and
// "AddMsg", "RemoveMsg" or "ModifyMsg" followed by the mask (AddMsg: 0) and the envelope on one
// line. A line "<method> <result>" in "engine_results.txt" there makes that method answer the
// result (decimal or 0x hex) instead of S_OK. While "engine_hold.txt" is there, AddMsg waits for
// "engine_release.txt" before it answers.
#pragma once

#include <string>

#include "platform/com/type_desc.h"

// The engine's own dispatch ids, so a client that knows the engine's interface reaches these too.
inline constexpr DISPID kAddMsg = 3;
inline constexpr DISPID kRemoveMsg = 9;
inline constexpr DISPID kModifyMsg = 10;
inline constexpr DISPID kQueryAccountStatus = 15;

inline constexpr CLSID kEngineStandInClsid = {
    0x5D2C7A10, 0x3B4E, 0x4F21, {0x9C, 0x61, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F}};
inline constexpr const char* kEngineStandInClsidText = "{5D2C7A10-3B4E-4F21-9C61-1A2B3C4D5E6F}";

// The engine's interface as the stand-in answers it: calls travel by name through IDispatch.
const platform::com::InterfaceDesc& EngineStandInDescription();

// Registers ProgID and LocalServer32 of the stand-in program in the sandbox's user hive.
std::string EngineStandInRegistration(const std::string& program);
