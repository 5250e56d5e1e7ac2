// The process's last-error slot of the client core: number, text and Win32 code, always written
// and read together under one lock, so the exports and the dispatch threads may fail at the same
// time and a reader gets one consistent triple.
#pragma once

#include <string>

namespace clientcore {

struct KrErrorValue {
  int number = 0;  // 0: no failure yet
  std::string text;
  int win32 = 0;
};

// Stores the triple and writes the level-4 "InternalErrorNr" entry to the main log.
void KrSetError(int number, const std::string& text, int win32);
KrErrorValue KrGetError();
// Back to "no failure yet" (a new library load).
void KrClearError();

// What the HTTP sender reports when a failure is neither a connection failure nor a missing
// operation line.
inline void KrReportSenderError(int number, const std::string& text, int win32) {
  KrSetError(number, text, win32);
}

}  // namespace clientcore
