// Dropped file lists: a DROPFILES block in global memory, as CF_HDROP and WM_DROPFILES carry it.
// Reading is bounded by the block's size: an offset past the end gives no files, and a name
// without its final zero is not counted.
#pragma once

#include <string>
#include <vector>

#include "platform/window/window_types.h"

KR_DECLARE_HANDLE(HDROP);

struct DROPFILES {
  DWORD pFiles;  // offset of the file list from the block's start
  POINT pt;
  BOOL fNC;
  BOOL fWide;  // UTF-16 names (converted to windows-1252 when read)
};

// index 0xFFFFFFFF: the number of files. Null buffer: the name's length without the zero.
// Otherwise copies at most size - 1 characters and a zero; answers the characters copied (0 for
// an index past the end or a size of 0).
UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT size);
BOOL DragQueryPoint(HDROP drop, LPPOINT point);
void DragFinish(HDROP drop);  // frees the block
void DragAcceptFiles(HWND hwnd, BOOL accept);

namespace platform::shell {

// A new moveable DROPFILES block (8-bit names) for the files; the caller owns it.
HGLOBAL MakeDropFiles(const std::vector<std::string>& files, POINT point);
// The names of a block, bounded as DragQueryFileA reads them.
std::vector<std::string> DroppedFiles(HDROP drop);

}  // namespace platform::shell
