// The registrar: applies registration scripts to the registry, in both directions.
//
// Script text (windows-1252):
//   HKCR
//   {
//     NoRemove CLSID
//     {
//       ForceRemove {..} = s 'My Class'
//       {
//         ProgID = s 'My.Class.1'
//         LocalServer32 = s '%MODULE%'
//         InprocServer32 = s '%MODULE%' { val ThreadingModel = s 'Apartment' }
//         val AppID = s '%APPID%'
//       }
//     }
//   }
// Roots: HKCR, HKCU, HKLM (or the long names). A key is a bare word or a quoted '...' text
// ('' inside quotes is one quote); "= s 'text'" gives its default value, "val Name = s|d|b x" a
// named value (s text, d number decimal or 0x hex, b hex bytes). Flags before a key:
// ForceRemove (registering deletes the key with everything below it first; unregistering
// deletes it whole), NoRemove (unregistering keeps the key and only works inside it), Delete
// (registering deletes the key). %NAME% is replaced from the replacement table, %% is '%'.
// Unregistering deletes the script's named values and every key the script names unless
// NoRemove; a key that still holds sub-keys the script does not name is kept.
#pragma once

#include <map>
#include <string>

#include "platform/base/types.h"

class CRegObject {
 public:
  // Names compare without regard to case.
  HRESULT AddReplacement(LPCSTR key, LPCSTR item);
  HRESULT ClearReplacements();
  HRESULT StringRegister(LPCSTR script);
  HRESULT StringUnregister(LPCSTR script);
  // The last parse or registry error, for logs.
  const std::string& last_error() const { return error_; }

 private:
  HRESULT Run(LPCSTR script, bool do_register);
  std::map<std::string, std::string> replacements_;
  std::string error_;
};
