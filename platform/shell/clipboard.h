// The clipboard, kept per process until a display back end exists (each program pastes what it
// copied itself). One thread at a time has it open; data is set and read only while open. After
// SetClipboardData the clipboard owns the handle (global memory, or a bitmap for CF_BITMAP) and
// frees it at the next EmptyClipboard or when the format is set again. Any thread may call.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/window/window_types.h"

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_DIB 8
#define CF_UNICODETEXT 13
#define CF_HDROP 15

#ifndef ERROR_CLIPBOARD_NOT_OPEN
#define ERROR_CLIPBOARD_NOT_OPEN 1418L
#endif

// Fails with ERROR_ACCESS_DENIED while another thread has it open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();  // ERROR_CLIPBOARD_NOT_OPEN when this thread has not opened it
// Frees every handle; the window that opened the clipboard becomes its owner.
BOOL EmptyClipboard();
// The clipboard must be open by this thread (else null, ERROR_CLIPBOARD_NOT_OPEN, and the caller
// keeps the handle). A null handle (rendering on request) is not supported: null,
// ERROR_INVALID_PARAMETER.
HANDLE SetClipboardData(UINT format, HANDLE data);
// Open by this thread; null when the format is not there.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
int CountClipboardFormats();
// The format after `format` in the order they were set (0 starts; 0 at the end). Open only.
UINT EnumClipboardFormats(UINT format);
// Names compared without case; the same name gets the same number (0xC000-0xFFFF).
UINT RegisterClipboardFormatA(LPCSTR name);
int GetClipboardFormatNameA(UINT format, LPSTR buffer, int size);
HWND GetClipboardOwner();
HWND GetOpenClipboardWindow();

namespace platform::shell {

// CF_TEXT read whole (opens and closes the clipboard); the text ends at its first zero or at the
// block's end, whichever comes first. Empty optional when there is no text or it is held open.
std::optional<std::string> ReadClipboardText(HWND reader);
// Empties the clipboard and puts the text there as CF_TEXT.
bool WriteClipboardText(HWND owner, const std::string& text);
// The formats on the clipboard in the order they were set; the clipboard need not be open.
std::vector<UINT> ClipboardFormats();
// A copy of one format's data that the caller owns (global memory; a bitmap for CF_BITMAP), read
// whether or not the clipboard is open, as the clipboard's data object reads it. Null when the
// format is not there or the copy cannot be made.
HANDLE CopyClipboardData(UINT format);
// Forgets every format and registration (between tests).
void ResetClipboardForTesting();

}  // namespace platform::shell
