// Definitions of the one-line accessors of the KrSettings functions, for the source files that
// implement them inside namespace KrSettings. Each accessor reads or writes the value named as the
// accessor without its Get/Set, below the key that `KeyFn()` gives, through the KrSettings
// primitives (HKCU, then HKLM, then the default; writes to HKCU).
#pragma once

#include <string>

#include "foundation/settings/KrSettings.h"

// DWORD Get<Name>() with a fixed default.
#define KR_SETTINGS_DWORD_GET(KeyFn, Name, Default) \
  DWORD Get##Name() {                               \
    return ReadDword(Default, KeyFn(), #Name);      \
  }
// DWORD Get<Name>(DWORD) with the caller's default.
#define KR_SETTINGS_DWORD_GET_OR(KeyFn, Name)        \
  DWORD Get##Name(DWORD default_value) {             \
    return ReadDword(default_value, KeyFn(), #Name); \
  }
// bool Set<Name>(DWORD): true when written.
#define KR_SETTINGS_DWORD_SET(KeyFn, Name)    \
  bool Set##Name(DWORD value) {               \
    return WriteDword(value, KeyFn(), #Name); \
  }
// std::string Get<Name>() with a fixed default.
#define KR_SETTINGS_TEXT_GET(KeyFn, Name, Default) \
  std::string Get##Name() {                        \
    return ReadString(Default, KeyFn(), #Name);    \
  }
// std::string Get<Name>(const std::string&) with the caller's default.
#define KR_SETTINGS_TEXT_GET_OR(KeyFn, Name)                \
  std::string Get##Name(const std::string& default_value) { \
    return ReadString(default_value, KeyFn(), #Name);       \
  }
// bool Set<Name>(const std::string&): true when written.
#define KR_SETTINGS_TEXT_SET(KeyFn, Name)      \
  bool Set##Name(const std::string& value) {   \
    return WriteString(value, KeyFn(), #Name); \
  }
