// The engine's registration scripts, by resource number: the application id (101) and one
// script per class (102 CKrApplication, 114 KrOptions, 115 KrCMessage). "%MODULE%" becomes the
// program's absolute path and "%APPID%" the application id when a script runs.
#pragma once

#include "platform/base/types.h"

inline constexpr UINT kAppIdScriptId = 101;
inline constexpr UINT kKrApplicationScriptId = 102;
inline constexpr UINT kKrOptionsScriptId = 114;
inline constexpr UINT kKrCMessageScriptId = 115;

extern const char kAppIdScript[];
extern const char kKrApplicationScript[];
extern const char kKrOptionsScript[];
extern const char kKrCMessageScript[];
