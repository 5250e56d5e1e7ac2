// The failure the protocol pieces throw: a numbered reason (the registry codes 1501-1508 for
// settings, the core's seven-digit numbers from 1000001), its text, the Win32 error and the
// places it passed (source, method), newest last.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace clientcore {

class KrCoreError : public std::runtime_error {
 public:
  KrCoreError(const char* source, const char* method, int code, const std::string& text,
              DWORD win32 = 0);

  int code() const { return code_; }
  DWORD win32() const { return win32_; }
  // Adds the place a catch site passed the failure on from.
  void AddInfo(const char* source, const char* method);
  const std::vector<std::string>& places() const { return places_; }

 private:
  int code_;
  DWORD win32_;
  std::vector<std::string> places_;
};

// Codes of the settings reads.
inline constexpr int kRegKeyNotOpened = 1501;
inline constexpr int kRegValueNotWritten = 1502;
inline constexpr int kRegValueNotRead = 1503;
inline constexpr int kRegWrongType = 1504;
inline constexpr int kRegKeyNotCreated = 1506;
// The answer held no operation line.
inline constexpr int kNoOperationLine = 1000050;

}  // namespace clientcore
