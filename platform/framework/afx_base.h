// Common names of the MFC-shaped framework: text types, the module state every program and
// in-process server keeps for itself, and the application-wide helpers that need no window.
#pragma once

#include <string>

#include "platform/base/types.h"
#include "platform/window/window_types.h"

using TCHAR = char;
using LPTSTR = char*;
using LPCTSTR = const char*;
#ifndef _T
#define _T(x) x
#endif

// Keeps a module's own copy of a symbol when the framework is linked into a shared library, so
// an in-process server never resolves to the program's app object or handle maps.
#define KR_AFX_MODULE_LOCAL __attribute__((visibility("hidden")))

class CWinApp;
class CWnd;

// What belongs to one module (program or in-process server): its app object, its own module
// handle (where its resources live) and the name its boxes carry.
struct AFX_MODULE_STATE {
  CWinApp* app = nullptr;
  HINSTANCE instance = nullptr;
  HINSTANCE resources = nullptr;
  std::string app_name;  // set by the app; else the module file's title
};

KR_AFX_MODULE_LOCAL AFX_MODULE_STATE* AfxGetModuleState();
// This module's handle (the library's own handle inside an in-process server).
KR_AFX_MODULE_LOCAL HINSTANCE AfxGetInstanceHandle();
// Where strings, dialogs and menus are loaded from: this module unless set otherwise.
KR_AFX_MODULE_LOCAL HINSTANCE AfxGetResourceHandle();
KR_AFX_MODULE_LOCAL void AfxSetResourceHandle(HINSTANCE resources);
// The caption of this module's boxes.
KR_AFX_MODULE_LOCAL std::string AfxGetAppName();

// The boxes of the module: the text, or the string `id` from the module's table, captioned with
// the app's name and owned by the main window when there is one. Answered by the interaction
// provider; answers the button chosen.
KR_AFX_MODULE_LOCAL int AfxMessageBox(LPCTSTR text, UINT type = 0, UINT help_id = 0);
KR_AFX_MODULE_LOCAL int AfxMessageBox(UINT id, UINT type = 0, UINT help_id = (UINT)-1);

// The owner of the module's boxes (set by the window part of the framework; null without one).
KR_AFX_MODULE_LOCAL HWND AfxBoxOwner();
KR_AFX_MODULE_LOCAL void AfxSetBoxOwnerSource(HWND (*source)());
