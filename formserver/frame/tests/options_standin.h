// The stand-in for the engine's options object "KrServer.KrOptions" (a local server program): its
// class id and the registry text that registers it in a sandbox. The stand-in answers the
// engine's IKrOptions and appends one line per call to "options_calls.txt" in the sandbox root:
// the method's name and its arguments in decimal ("ShowOptions 4711", "ShowClientUpdate 4712 -1").
#pragma once

#include <string>

#include "platform/com/com_types.h"

inline constexpr CLSID kOptionsStandInClsid = {
    0x6A3E9B21, 0x4C5D, 0x4E7F, {0x8A, 0x91, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70}};
inline constexpr const char* kOptionsStandInClsidText = "{6A3E9B21-4C5D-4E7F-8A91-2B3C4D5E6F70}";

// Registers ProgID and LocalServer32 of the stand-in program in the sandbox's user hive.
inline std::string OptionsStandInRegistration(const std::string& program) {
  const std::string clsid = kOptionsStandInClsidText;
  return "REGEDIT4\n"
         "[HKEY_CURRENT_USER\\Software\\Classes\\KrServer.KrOptions\\CLSID]\n@=\"" +
         clsid +
         "\"\n"
         "[HKEY_CURRENT_USER\\Software\\Classes\\CLSID\\" +
         clsid + "\\LocalServer32]\n@=\"" + program + "\"\n";
}
