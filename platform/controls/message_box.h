// Message boxes. The interaction provider in force answers (see interaction.h); without one, a
// display shows a real box a person answers (modal, its owner disabled; MB_TASKMODAL without an
// owner disables the thread's top-level windows meanwhile); headless the default button answers.
#pragma once

#include "platform/window/window_types.h"

#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_CANCELTRYCONTINUE 0x00000006u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONHAND 0x00000010u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0u
#define MB_DEFBUTTON1 0x00000000u
#define MB_DEFBUTTON2 0x00000100u
#define MB_DEFBUTTON3 0x00000200u
#define MB_DEFBUTTON4 0x00000300u
#define MB_DEFMASK 0x00000F00u
#define MB_APPLMODAL 0x00000000u
#define MB_SYSTEMMODAL 0x00001000u
#define MB_TASKMODAL 0x00002000u
#define MB_HELP 0x00004000u
#define MB_NOFOCUS 0x00008000u
#define MB_SETFOREGROUND 0x00010000u
#define MB_DEFAULT_DESKTOP_ONLY 0x00020000u
#define MB_TOPMOST 0x00040000u
#define MB_RIGHT 0x00080000u
#define MB_RTLREADING 0x00100000u
#define MB_SERVICE_NOTIFICATION 0x00200000u

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
#define IDTRYAGAIN 10
#define IDCONTINUE 11

// Every MB_* button set, icon, default button, modality and placement flag; answers the id of the
// button chosen, or 0 (ERROR_INVALID_PARAMETER) for an unknown button set or flag. A null caption
// is "Error".
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
// Texts are converted to windows-1252 ("?" for characters it lacks).
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// The language is ignored (the buttons read in English).
int MessageBoxExA(HWND owner, LPCSTR text, LPCSTR caption, UINT type, WORD language);

namespace platform {

struct MessageBoxRequest;
// The box a person would see, made modeless and hidden on the calling thread, for renders (the
// gallery, the display tests); its buttons end nothing. Destroy it with DestroyWindow.
HWND ShowMessageBoxForRender(const MessageBoxRequest& request);

}  // namespace platform
