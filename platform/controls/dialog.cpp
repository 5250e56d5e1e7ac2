/*
 * Builds dialogs from templates and runs them, modal or modeless. The entry points decode a
 * resource or memory template and hand it to Create, which makes the window and its controls and
 * sends WM_INITDIALOG; RunModal adds a message loop around that. Messages reach DefDlgProcA, which
 * asks the dialog procedure first and falls back to DialogDefault. What a dialog needs between
 * calls sits in a DialogState found by window handle, entered after the window is made and dropped
 * at WM_NCDESTROY. EndDialog just marks that state and hides the window; the modal loop sees the
 * mark and destroys it.
 */
#include "platform/controls/dialog.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/base/errors.h"
#include "platform/controls/control_base.h"
#include "platform/controls/dialog_state.h"
#include "platform/controls/interaction.h"
#include "platform/controls/menu.h"
#include "platform/controls/modal_owner.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/text.h"
#include "platform/resources/resources.h"
#include "platform/resources/templates.h"
#include "platform/sync/thread_ids.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace platform::dialogs {

// Declared ahead because Create calls it before its definition further down.
void RegisterStandardControlsForDialogs();

namespace {

// Guards the map alone, not the DialogState objects in it. It is held just for the lookup or
// change, never while a message is sent, so window procedures may call StateOf again.
std::mutex g_mu;
std::map<HWND, std::shared_ptr<DialogState>> g_states;

// Converts with rounding to the nearest, in 64 bits so the product cannot overflow: 50 units at 7
// pixels per 4 units is (350 + 2) / 4 = 88.
int Scale(int value, int units, int divisor) {
  return static_cast<int>((static_cast<long long>(value) * units + divisor / 2) / divisor);
}

}  // namespace

// Null for a window that is no dialog or is already destroyed. The shared pointer keeps the state
// usable for the caller even if the dialog goes away meanwhile.
std::shared_ptr<DialogState> StateOf(HWND dialog) {
  std::lock_guard lock(g_mu);
  auto it = g_states.find(dialog);
  return it == g_states.end() ? nullptr : it->second;
}

// Controls that report DLGC_HASSETSEL, such as edit fields, get their whole text selected, so
// typing replaces it.
void FocusControl(HWND dialog, HWND control) {
  if (!control) return;
  if (SendMessageA(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
    SendMessageA(control, EM_SETSEL, 0, -1);
  SetFocus(control);
}

// A null state removes the entry.
void SetState(HWND dialog, std::shared_ptr<DialogState> state) {
  std::lock_guard lock(g_mu);
  if (state)
    g_states[dialog] = std::move(state);
  else
    g_states.erase(dialog);
}

// The first push button that says it is the default, else IDOK.
int DefaultId(HWND dialog, const DialogState& state) {
  // An id set through DM_SETDEFID wins over the button styles; zero means none was set.
  if (state.def_id) return state.def_id;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (SendMessageA(c, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) return GetDlgCtrlID(c);
  return IDOK;
}

void SetDefaultId(HWND dialog, DialogState& state, int id) {
  // The old default has to be found before def_id changes, since DefaultId would then return the
  // new id and the old button would keep its default look.
  const int old = DefaultId(dialog, state);
  HWND old_button = GetDlgItem(dialog, old);
  if (old_button && (SendMessageA(old_button, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
    SendMessageA(old_button, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  state.def_id = id;
  HWND button = GetDlgItem(dialog, id);
  // Only a control that calls itself a non-default push button is restyled; the id is recorded
  // even if no such control exists.
  if (button && (SendMessageA(button, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON))
    SendMessageA(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

// Messages whose answer is the dialog procedure's own return value.
bool AnswersDirectly(UINT msg) {
  return (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) || msg == WM_INITDIALOG ||
         msg == 0x0039 /* WM_COMPAREITEM */ || msg == 0x002E /* WM_VKEYTOITEM */ ||
         msg == 0x002F /* WM_CHARTOITEM */ || msg == 0x0037 /* WM_QUERYDRAGICON */;
}

// Handles what the dialog procedure left unanswered. The state can be null, because messages
// arrive during window creation before Create has stored it.
LRESULT DialogDefault(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto state = StateOf(dialog);
  switch (msg) {
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(dialog, IDCANCEL);
      // A disabled Cancel button blocks closing as well, as clicking it would do nothing.
      if (cancel && !IsWindowEnabled(cancel)) return 0;
      // Closing becomes a Cancel command and destroys nothing itself; the dialog procedure
      // decides. It is sent even without a Cancel button, then with a null control handle.
      PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case WM_SETFONT:
      if (state) state->font = reinterpret_cast<HFONT>(wparam);
      return 0;
    case WM_GETFONT:
      return state ? reinterpret_cast<LRESULT>(state->font) : 0;
    case DM_GETDEFID:
      return state ? MAKELONG(DefaultId(dialog, *state), DC_HASDEFID) : 0;
    case DM_SETDEFID:
      if (state) SetDefaultId(dialog, *state, static_cast<int>(wparam));
      return TRUE;
    case WM_NEXTDLGCTL: {
      // The low word of lparam tells how to read wparam: nonzero means it is the handle of the
      // control to focus, zero means it is a direction, nonzero for the previous tab stop.
      HWND target = LOWORD(lparam) ? reinterpret_cast<HWND>(wparam)
                                   : GetNextDlgTabItem(dialog, GetFocus(), wparam != 0);
      FocusControl(dialog, target);
      return 0;
    }
    case WM_ACTIVATE:
      // Remembers the focused control when the dialog is deactivated, so that WM_SETFOCUS can
      // return to it.
      if (LOWORD(wparam) == WA_INACTIVE && state) {
        HWND focus = GetFocus();
        if (focus && IsChild(dialog, focus)) state->saved_focus = focus;
      }
      return 0;
    case WM_SETFOCUS: {
      // The saved control may have been destroyed or moved elsewhere since, hence the checks;
      // otherwise the first tab stop takes the focus.
      HWND target = state && state->saved_focus && IsWindow(state->saved_focus) &&
                            IsChild(dialog, state->saved_focus)
                        ? state->saved_focus
                        : GetNextDlgTabItem(dialog, nullptr, FALSE);
      if (target) SetFocus(target);
      return 0;
    }
    case WM_ERASEBKGND: {
      HDC hdc = reinterpret_cast<HDC>(wparam);
      // Sent to the dialog itself so that its procedure can supply a background brush; a zero
      // answer means the standard face colour.
      LRESULT brush =
          SendMessageA(dialog, WM_CTLCOLORDLG, wparam, reinterpret_cast<LPARAM>(dialog));
      RECT client;
      GetClientRect(dialog, &client);
      FillRect(hdc, &client,
               brush ? reinterpret_cast<HBRUSH>(brush) : GetSysColorBrush(COLOR_3DFACE));
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The pair draws nothing itself but validates the update region; without it WM_PAINT would
      // keep coming.
      BeginPaint(dialog, &ps);
      EndPaint(dialog, &ps);
      return 0;
    }
    case WM_NCDESTROY:
      if (state && state->own_font && state->font) DeleteObject(state->font);
      // Only the map's reference goes here. RunModal holds its own, so it can still read the
      // result after the window is gone.
      SetState(dialog, nullptr);
      break;
  }
  return DefWindowProcA(dialog, msg, wparam, lparam);
}

// A class given by name is used as it is; otherwise the numeric id stands for a predefined class.
std::string ClassNameOf(const resources::ResourceKey& key) {
  if (!key.name.empty()) return key.name;
  return resources::PredefinedClassName(key.id);
}

HFONT FontOf(const resources::DialogTemplate& t) {
  if (!t.has_font) return nullptr;
  // Points become pixels at 96 per inch: 8 points give (768 + 36) / 72 = 11. The negative height
  // asks for character height rather than cell height. A weight of zero falls back to normal.
  return CreateFontA(-Scale(t.point_size, 96, 72), 0, 0, 0, t.weight ? t.weight : FW_NORMAL,
                     t.italic, FALSE, FALSE, t.charset, 0, 0, 0, 0, t.typeface.c_str());
}

// The dialog's top-left in screen coordinates.
POINT Placement(const resources::DialogTemplate& t, HWND owner, SIZE size) {
  RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (owner && IsWindow(owner)) GetWindowRect(owner, &area);
  if (t.style & DS_CENTER) {
    if (!owner || !IsWindow(owner))
      area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // Centred over the owner, or over the screen without one: an owner from x = 100 to 500 and a
    // dialog 200 wide give 100 + (400 - 200) / 2 = 200.
    return {area.left + (area.right - area.left - size.cx) / 2,
            area.top + (area.bottom - area.top - size.cy) / 2};
  }
  return {0, 0};
}

// Returns null when the window or a required control cannot be made, and also when the dialog was
// destroyed during WM_INITDIALOG. Otherwise the dialog is returned even if EndDialog was already
// called, so callers have to look at the state's ended mark.
HWND Create(HINSTANCE instance, const resources::DialogTemplate& t, HWND owner, DLGPROC proc,
            LPARAM param, int template_id, bool modal) {
  RegisterStandardControlsForDialogs();
  auto state = std::make_shared<DialogState>();
  state->template_id = template_id;
  state->modal = modal;
  state->font = FontOf(t);
  state->own_font = state->font != nullptr;
  if (state->font) {
    // Template coordinates are relative to the dialog's own font, so its units must be known
    // before anything is scaled.
    state->units = DialogBaseUnitsOf(state->font);
  } else {
    const LONG units = GetDialogBaseUnits();
    state->units = {LOWORD(units), HIWORD(units)};
  }
  // Horizontal values count quarters of the base width, vertical ones eighths of the base height:
  // 200 units at a base width of 6 are 300 pixels.
  const SIZE size{Scale(t.cx, state->units.cx, 4), Scale(t.cy, state->units.cy, 8)};
  POINT at{Scale(t.x, state->units.cx, 4), Scale(t.y, state->units.cy, 8)};
  // DS_CENTER ignores the template's position. Otherwise it is relative to the owner's client
  // area, unless DS_ABSALIGN makes it a screen position.
  if (t.style & DS_CENTER) {
    at = Placement(t, owner, size);
  } else if (!(t.style & DS_ABSALIGN) && owner && IsWindow(owner)) {
    POINT origin{0, 0};
    ClientToScreen(owner, &origin);
    at.x += origin.x;
    at.y += origin.y;
  }
  const std::string cls = t.window_class.id || !t.window_class.name.empty()
                              ? ClassNameOf(t.window_class)
                              : std::string(WC_DIALOGA);
  HMENU menu = nullptr;
  if (t.menu.id || !t.menu.name.empty())
    menu = LoadMenuA(instance, t.menu.id ? MAKEINTRESOURCEA(t.menu.id) : t.menu.name.c_str());
  // Visibility is held back so the dialog does not appear before its controls exist and
  // WM_INITDIALOG has run.
  const DWORD style = t.style & ~static_cast<DWORD>(WS_VISIBLE);
  HWND dialog = CreateWindowExA(t.ex_style, cls.c_str(), t.title.c_str(), style, at.x, at.y,
                                size.cx, size.cy, owner, nullptr, instance, nullptr);
  if (!dialog) {
    if (state->own_font) DeleteObject(state->font);
    if (menu) DestroyMenu(menu);
    return nullptr;
  }
  // State first, then the procedure: messages sent during CreateWindowExA never reach the dialog
  // procedure, and by the time it is installed StateOf already finds the dialog.
  SetState(dialog, state);
  if (menu) SetMenu(dialog, menu);
  SetWindowLongPtrA(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  if (state->font) SendMessageA(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
  for (const auto& item : t.items) {
    const std::string item_class = ClassNameOf(item.window_class);
    std::string text = item.title.name;
    LPCSTR title = text.c_str();
    // A title given as a number is passed as a resource id instead of text.
    if (item.title.id) title = MAKEINTRESOURCEA(item.title.id);
    HWND control = CreateWindowExA(
        item.ex_style, item_class.c_str(), title, item.style | WS_CHILD,
        Scale(item.x, state->units.cx, 4), Scale(item.y, state->units.cy, 8),
        Scale(item.cx, state->units.cx, 4), Scale(item.cy, state->units.cy, 8), dialog,
        reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)), instance,
        item.extra.empty() ? nullptr : const_cast<std::uint8_t*>(item.extra.data()));
    if (!control) {
      // With DS_NOFAILCREATE a control that cannot be made is skipped; otherwise the whole dialog
      // is given up.
      if (t.style & DS_NOFAILCREATE) continue;
      std::fprintf(stderr, "Dialog %d: control %lu of class \"%s\" could not be made\n",
                   template_id, static_cast<unsigned long>(item.id), item_class.c_str());
      DestroyWindow(dialog);
      return nullptr;
    }
    if (state->font)
      SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
  }
  HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
  // A nonzero answer leaves the focus to this code, zero means the procedure has set it. The
  // procedure may also have ended the dialog or destroyed it or the control, so all of that is
  // checked before the focus moves.
  if (SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && first &&
      IsWindow(first) && IsWindow(dialog) && !state->ended)
    FocusControl(dialog, first);
  if (!IsWindow(dialog)) return nullptr;
  if ((t.style & WS_VISIBLE) && !state->ended) ShowWindow(dialog, SW_SHOWNORMAL);
  // The provider is told last, when the controls are filled in, and not about a dialog that ended
  // during WM_INITDIALOG.
  if (!state->ended)
    if (auto* provider = GetInteractionProvider()) provider->OnDialogShown(dialog, template_id);
  return dialog;
}

// Sets template_id to the numeric resource id, or to 0 when the template is named by a string. An
// empty result comes with the last error set.
std::optional<resources::DialogTemplate> FromResource(HINSTANCE instance, LPCSTR name,
                                                      int* template_id) {
  DWORD size = 0;
  const void* bytes =
      resources::FindResourceBytes(reinterpret_cast<HMODULE>(instance), RT_DIALOG, name, &size);
  if (!bytes) {
    // A module without the template, or without any table, has no such dialog.
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return std::nullopt;
  }
  *template_id = IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<ULONG_PTR>(name)) : 0;
  auto t = resources::DecodeDialog(bytes, size);
  if (!t) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return t;
}

std::optional<resources::DialogTemplate> FromMemory(LPCDLGTEMPLATEA dialog_template) {
  if (!dialog_template) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  // A template in memory carries no size; the decoder stops at its last item.
  auto t = resources::DecodeDialog(dialog_template, 1u << 20);
  if (!t) SetLastError(ERROR_INVALID_DATA);
  return t;
}

// Returns the value given to EndDialog, or -1 if there was no template, creation failed, or the
// loop stopped without EndDialog.
INT_PTR RunModal(HINSTANCE instance, const std::optional<resources::DialogTemplate>& t,
                 int template_id, HWND owner, DLGPROC proc, LPARAM param) {
  if (!t) return -1;
  // The owner of this process that the dialog holds disabled while it runs (never a foreign
  // one). An owner that another modal window already holds stays disabled until both are done.
  HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
  // Read before the hold is taken, so that an owner already disabled beforehand is not activated
  // at the end.
  const bool root_was_enabled = root && IsWindowEnabled(root);
  HWND dialog = Create(instance, *t, owner, proc, param, template_id, true);
  if (!dialog) return -1;
  auto state = StateOf(dialog);
  // Taken after Create, so the owner is not yet held while WM_INITDIALOG runs. The state gets a
  // plain pointer to this local object, which is why it is cleared before the function returns.
  ModalOwnerHold hold(root);
  const HWND held = hold.Owner();
  state->owner_hold = &hold;
  // EndDialog may have been called from WM_INITDIALOG; then the dialog is never shown here and the
  // loop does not start.
  if (!state->ended) {
    ShowWindow(dialog, SW_SHOWNORMAL);
    SetActiveWindow(dialog);
  }
  while (!state->ended && IsWindow(dialog)) {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // With an interaction provider the loop must not block on an empty queue, as the provider
      // gets its turn through the idle hook; without one it sleeps until a message comes.
      if (!GetInteractionProvider()) {
        WaitMessage();
        continue;
      }
      RunModalIdleHook(dialog);
      continue;
    }
    if (msg.message == WM_QUIT) {
      // The quit message has been taken off the queue, so it is posted again for the loop outside
      // this one.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    // Dialog keys such as Tab, Enter and Esc are handled first; a message used that way must not
    // be dispatched again.
    if (!IsDialogMessageA(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  const INT_PTR result = state->ended ? state->result : -1;
  state->owner_hold = nullptr;
  // The hold goes before the window is destroyed, so the owner can take the activation; otherwise
  // it might pass to some other window.
  hold.Release();
  if (IsWindow(dialog)) {
    ShowWindow(dialog, SW_HIDE);
    DestroyWindow(dialog);
  }
  // Another modal window may still hold the owner disabled, and in that case it is not activated.
  if (held && root_was_enabled && IsWindow(root) && IsWindowEnabled(root)) SetActiveWindow(root);
  return result;
}

LRESULT DialogClassProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  return DefDlgProcA(dialog, msg, wparam, lparam);
}

void RegisterStandardControlsForDialogs() {
  static std::once_flag once;
  // Runs once per process however many threads create dialogs; Create calls it each time before
  // making a window.
  std::call_once(once, [] {
    controls::RegisterStandardControls();
    WNDCLASSA wc{};
    wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_SAVEBITS;
    wc.lpfnWndProc = &DialogClassProc;
    // Room in each window for the DWLP_ slots, where the dialog procedure and its message result
    // are kept.
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_3DFACE + 1));
    wc.lpszClassName = WC_DIALOGA;
    RegisterClassA(&wc);
    InstallDialogKeys();
  });
}

}  // namespace platform::dialogs

using platform::dialogs::StateOf;

// The dialog procedure returns whether it handled the message, not the message's answer. That
// answer is read from DWLP_MSGRESULT, apart from the messages in AnswersDirectly, whose return
// value is itself the answer.
LRESULT DefDlgProcA(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(dialog, DWLP_DLGPROC));
  if (proc) {
    // Cleared first, so a handled message that sets no result answers 0 and not the value left by
    // an earlier one.
    SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 0);
    const INT_PTR handled = proc(dialog, msg, wparam, lparam);
    if (handled) {
      if (platform::dialogs::AnswersDirectly(msg)) return handled;
      return IsWindow(dialog) ? GetWindowLongPtrA(dialog, DWLP_MSGRESULT) : 0;
    }
    // The procedure may have destroyed the dialog; the default handling must not run on a dead
    // window.
    if (!IsWindow(dialog)) return 0;
  }
  return platform::dialogs::DialogDefault(dialog, msg, wparam, lparam);
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  int id = 0;
  auto t = platform::dialogs::FromResource(instance, name, &id);
  return platform::dialogs::RunModal(instance, t, id, owner, proc, param);
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialog_template, HWND owner,
                                DLGPROC proc, LPARAM param) {
  return platform::dialogs::RunModal(instance, platform::dialogs::FromMemory(dialog_template), 0,
                                     owner, proc, param);
}

// Modeless: the dialog is returned at once, and the caller's own message loop has to serve it and
// later destroy it.
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  int id = 0;
  auto t = platform::dialogs::FromResource(instance, name, &id);
  return t ? platform::dialogs::Create(instance, *t, owner, proc, param, id, false) : nullptr;
}

HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialog_template, HWND owner,
                                DLGPROC proc, LPARAM param) {
  auto t = platform::dialogs::FromMemory(dialog_template);
  return t ? platform::dialogs::Create(instance, *t, owner, proc, param, 0, false) : nullptr;
}

// Does not destroy the window. For a modal dialog RunModal does that once its loop sees the ended
// mark, so the caller's procedure can still finish its message on a live window.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  auto state = StateOf(dialog);
  if (!state) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  state->ended = true;
  state->result = result;
  // The owner comes back before the dialog goes, unless another modal window holds it too.
  if (state->modal && state->owner_hold) state->owner_hold->Release();
  ShowWindow(dialog, SW_HIDE);
  // A dialog that a loop of its own runs modally (the framework's) ends that loop too; else the
  // loop would keep running behind a hidden window.
  if (!state->modal) platform::EndRegisteredModalLoop(dialog, result);
  return TRUE;
}

LONG GetDialogBaseUnits() {
  // Measured on the first call and kept from then on.
  static const SIZE units =
      platform::DialogBaseUnitsOf(reinterpret_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
  return MAKELONG(units.cx, units.cy);
}

// Changes the rectangle in place, with the same units and rounding as Create, so a mapped
// rectangle matches controls placed by the template.
BOOL MapDialogRect(HWND dialog, LPRECT rect) {
  auto state = StateOf(dialog);
  if (!state || !rect) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  auto scale = [](LONG v, int units, int divisor) {
    return static_cast<LONG>((static_cast<long long>(v) * units + divisor / 2) / divisor);
  };
  rect->left = scale(rect->left, state->units.cx, 4);
  rect->right = scale(rect->right, state->units.cx, 4);
  rect->top = scale(rect->top, state->units.cy, 8);
  rect->bottom = scale(rect->bottom, state->units.cy, 8);
  return TRUE;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND button = GetDlgItem(dialog, id);
  if (!button) return FALSE;
  SendMessageA(button, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  HWND button = GetDlgItem(dialog, id);
  return button ? static_cast<UINT>(SendMessageA(button, BM_GETCHECK, 0, 0)) : 0;
}

// Checks one button and clears the others with ids from first to last; gaps in the ids are
// skipped. If the button to check does not exist, nothing is changed.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  if (!GetDlgItem(dialog, check)) return FALSE;
  for (int id = first; id <= last; ++id)
    if (HWND button = GetDlgItem(dialog, id))
      SendMessageA(button, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  return TRUE;
}

namespace platform {

SIZE DialogBaseUnitsOf(HFONT font) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old =
      SelectObject(dc, font ? reinterpret_cast<HGDIOBJ>(font) : GetStockObject(DEFAULT_GUI_FONT));
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE extent{};
  GetTextExtentPoint32A(dc, kLetters, 52, &extent);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  DeleteDC(dc);
  // The average width of the 52 letters, rounded to the nearest: 338 pixels give 338 / 26 = 13,
  // then (13 + 1) / 2 = 7 for an average of 6.5.
  return {(extent.cx / 26 + 1) / 2, tm.tmHeight};
}

int DialogTemplateId(HWND dialog) {
  auto state = dialogs::StateOf(dialog);
  return state ? state->template_id : 0;
}

HFONT DialogFont(HWND dialog) {
  auto state = dialogs::StateOf(dialog);
  return state ? state->font : nullptr;
}

// False once EndDialog has been called, even while the window still exists.
bool IsModalDialog(HWND dialog) {
  auto state = dialogs::StateOf(dialog);
  return state && state->modal && !state->ended;
}

// Ends either kind of modal window: one run by RunModal through EndDialog, any other through the
// loop registered for it. False if neither applies.
bool EndModalWindow(HWND window, INT_PTR result) {
  if (IsModalDialog(window)) return EndDialog(window, result) != FALSE;
  return EndRegisteredModalLoop(window, result);
}

}  // namespace platform
