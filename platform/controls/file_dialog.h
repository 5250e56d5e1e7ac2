// The common file dialogs. The interaction provider answers with a path or cancels; without one,
// a display shows a dialog a person uses (the folder as an editable path, its folders and the
// files the filter matches, names outside windows-1252 greyed and not choosable, the file name,
// the filter, OK and Cancel), each choice checked as a provider's answer is, a refused one keeping
// the dialog open with the reason; headless: cancel and a line on stderr. Supported OPENFILENAMEA
// fields: filter pairs and index, initial folder (a file named there counts as its folder), initial
// file, title, default extension (save), file title, the explorer, hide-read-only, no-change-dir,
// overwrite- prompt, path-must-exist and file-must-exist flags. Hooks, templates and multiple
// selection fail with CDERR_INITIALIZATION. An answer that breaks a must-exist flag or does not
// round-trip through windows-1252 is refused (FALSE, FNERR_INVALIDFILENAME, logged); a buffer too
// small gives FNERR_BUFFERTOOSMALL with the needed size (characters with the zero) in its first two
// bytes.
#pragma once

#include <string>

#include "platform/window/window_types.h"

#define OFN_READONLY 0x00000001u
#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u
#define OFN_NOCHANGEDIR 0x00000008u
#define OFN_ENABLEHOOK 0x00000020u
#define OFN_ENABLETEMPLATE 0x00000040u
#define OFN_ENABLETEMPLATEHANDLE 0x00000080u
#define OFN_ALLOWMULTISELECT 0x00000200u
#define OFN_PATHMUSTEXIST 0x00000800u
#define OFN_FILEMUSTEXIST 0x00001000u
#define OFN_EXPLORER 0x00080000u
#define OFN_ENABLESIZING 0x00800000u

#define CDERR_STRUCTSIZE 0x0001u
#define CDERR_INITIALIZATION 0x0002u
#define FNERR_INVALIDFILENAME 0x3002u
#define FNERR_BUFFERTOOSMALL 0x3003u

struct OPENFILENAMEA {
  DWORD lStructSize;  // sizeof(OPENFILENAMEA)
  HWND hwndOwner;
  HINSTANCE hInstance;
  LPCSTR lpstrFilter;  // pairs of zero-ended texts, ended by an empty one
  LPSTR lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  LPSTR lpstrFile;  // in: the initial file name; out: the chosen path
  DWORD nMaxFile;
  LPSTR lpstrFileTitle;  // out: the file name alone (optional)
  DWORD nMaxFileTitle;
  LPCSTR lpstrInitialDir;
  LPCSTR lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;     // out: where the file name starts in lpstrFile
  WORD nFileExtension;  // out: where the extension starts (the end when there is none)
  LPCSTR lpstrDefExt;
  LPARAM lCustData;
  void* lpfnHook;
  LPCSTR lpTemplateName;
  void* pvReserved;
  DWORD dwReserved;
  DWORD FlagsEx;
};
using LPOPENFILENAMEA = OPENFILENAMEA*;

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn);
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn);
// The last file dialog's error on this thread (0 after success or cancel).
DWORD CommDlgExtendedError();

namespace platform {

// The dialog a person would see, made modeless on the calling thread in `folder` (UTF-8), for
// renders (the gallery); it chooses nothing. Destroy it with DestroyWindow.
HWND ShowFileDialogForRender(const std::string& folder, bool save);

}  // namespace platform
