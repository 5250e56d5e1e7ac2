// A local server for the tests of calls that wait while their server sends to the caller's
// windows: its objects are plain IDispatch with these method numbers (arguments are VT_I4).
#pragma once

#include "platform/com/com_types.h"

// Registered with its program alone: a single-threaded apartment.
inline constexpr CLSID CLSID_KrWaitSta = {
    0x5D2E7A41, 0x19C3, 0x4B6F, {0x8E, 0x27, 0x3A, 0x61, 0xC4, 0x0B, 0x92, 0x51}};
// Registered with the program and "mta": a multithreaded apartment.
inline constexpr CLSID CLSID_KrWaitMta = {
    0x5D2E7A42, 0x19C3, 0x4B6F, {0x8E, 0x27, 0x3A, 0x61, 0xC4, 0x0B, 0x92, 0x52}};

enum : DISPID {
  kWaitSendTo = 1,       // (hwnd, msg): SendMessage(hwnd, msg, 0, 0), answers its result
  kWaitPostAndSend = 2,  // (hwnd, posted, sent): PostMessage(posted, 7, 0), then as SendTo(sent)
  kWaitValue = 3,        // answers 42
  kWaitExit = 4,         // ends the server process without answering
};
