/*
 * Answers the MessageBox calls, showing a dialog built at run time when a person can answer.
 * MessageBoxW and MessageBoxExA pass through MessageBoxA, which checks the style and asks the
 * interaction provider if one is set, else a person through ShowBox, and falls back to the style's
 * default button. ShowBox gives the dialog manager a template without items plus a Box; BoxProc
 * receives that Box with WM_INITDIALOG, lets LayOut create the controls, and later turns
 * WM_COMMAND into the answer. The Box and its request are passed by pointer, so both must outlive
 * the dialog window.
 */
#include "platform/controls/message_box.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/errors.h"
#include "platform/controls/dialog.h"
#include "platform/controls/interaction.h"
#include "platform/controls/modal_owner.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/resource_pictures.h"
#include "platform/gdi/text.h"
#include "platform/sync/thread_ids.h"
#include "platform/window/display_backend.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

// MessageBoxA refuses a style with a bit outside this set. The masks admit whole fields, so an
// undefined button type still gets past it and has to be caught by the empty button list.
constexpr UINT kKnownFlags = MB_TYPEMASK | MB_ICONMASK | MB_DEFMASK | MB_SYSTEMMODAL |
                             MB_TASKMODAL | MB_HELP | MB_NOFOCUS | MB_SETFOREGROUND |
                             MB_DEFAULT_DESKTOP_ONLY | MB_TOPMOST | MB_RIGHT | MB_RTLREADING |
                             MB_SERVICE_NOTIFICATION;

// One line for the log: line ends become spaces.
std::string OneLine(std::string s) {
  // Replaces character by character, so the length stays the same: "a\r\nb" becomes "a", two
  // spaces, "b".
  for (auto& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

// UTF-16 to windows-1252; characters outside it become '?'.
std::string To1252(LPCWSTR text) {
  return text ? platform::Utf16ToCp1252(text) : std::string();
}

// ---- The box a person answers ----------------------------------------------------------------

constexpr int kMargin = 11;
// These sizes are pixels, not dialog units: LayOut passes them straight to CreateWindowExA and
// SetWindowPos.
constexpr int kIconSize = 32;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;
constexpr int kMinButtonWidth = 75;
constexpr int kMaxTextWidth = 400;

const char* ButtonText(int id) {
  switch (id) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "Cancel";
    case IDYES:
      return "&Yes";
    case IDNO:
      return "&No";
    case IDABORT:
      return "&Abort";
    case IDRETRY:
      return "&Retry";
    case IDIGNORE:
      return "&Ignore";
    case IDTRYAGAIN:
      return "&Try Again";
    case IDCONTINUE:
      return "&Continue";
    case IDHELP:
      return "Help";
  }
  return "";
}

// A null result means no icon; LayOut then also drops the icon's column and its minimum height.
LPCSTR IconOf(UINT style) {
  switch (style & MB_ICONMASK) {
    case MB_ICONHAND:
      return IDI_HAND;
    case MB_ICONQUESTION:
      return IDI_QUESTION;
    case MB_ICONEXCLAMATION:
      return IDI_EXCLAMATION;
    case MB_ICONASTERISK:
      return IDI_ASTERISK;
  }
  return nullptr;
}

// Esc (and the close button) answer Cancel where the set has one, OK for OK alone, else nothing.
int EscapeAnswer(const std::vector<int>& buttons) {
  if (std::find(buttons.begin(), buttons.end(), IDCANCEL) != buttons.end()) return IDCANCEL;
  if (buttons.size() == 1 && buttons.front() == IDOK) return IDOK;
  return 0;
}

// Borrows the request. The buttons stand in the order they are drawn from left to right, and
// default_button is a button id, not an index.
struct Box {
  const platform::MessageBoxRequest* request;
  std::vector<int> buttons;  // with IDHELP for MB_HELP
  int default_button;
};

// The text's size wrapped at `width` in the dialog's font.
SIZE Measure(HDC dc, const std::string& text, int width) {
  // DT_CALCRECT draws nothing and changes the rectangle to what the text needs; as it starts at
  // 0,0, right and bottom are the size.
  RECT r{0, 0, width, 0};
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r,
            DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  return SIZE{r.right, r.bottom};
}

// The longest start of `text` that, with "...", fits `height`; the whole text goes to stderr.
std::string CutToFit(HDC dc, const std::string& text, int width, int height) {
  // Binary search over the length: the answer stays within low..high. Rounding mid up makes each
  // step shrink the range; with low 4 and high 5, rounding down would try 4 forever. If no
  // character fits, low stays 0 and the result is just "...".
  size_t low = 0, high = text.size();
  while (low < high) {
    const size_t mid = (low + high + 1) / 2;
    if (Measure(dc, text.substr(0, mid) + "...", width).cy <= height)
      low = mid;
    else
      high = mid - 1;
  }
  std::fprintf(stderr, "MessageBox text cut to fit the screen; whole text: %s\n", text.c_str());
  return text.substr(0, low) + "...";
}

// Measures everything first, since the window size depends on the widest of text, button row and
// caption, then creates the controls and finally sizes and places the window. Called once, from
// WM_INITDIALOG, while the dialog still has the template's placeholder size.
void LayOut(HWND dialog, const Box& box) {
  const UINT style = box.request->style;
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
  if (!font) font = reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  HDC dc = GetDC(dialog);
  HGDIOBJ old = SelectObject(dc, font);
  const RECT work = platform::wm::WorkArea();
  const int work_width = work.right - work.left, work_height = work.bottom - work.top;

  // Buttons: each wide enough for its text, in one row.
  std::vector<int> widths;
  int row = 0;
  for (int id : box.buttons) {
    // A caption 40 wide gives 56 and is raised to 75; one 70 wide gives 86. The gap is added only
    // from the second button on, so three minimum buttons make a row of 75 + 81 + 81 = 237.
    const int w = std::max<int>(kMinButtonWidth, Measure(dc, ButtonText(id), 1000).cx + 16);
    widths.push_back(w);
    row += w + (row ? kButtonGap : 0);
  }
  LPCSTR icon_name = IconOf(style);
  const int text_left = kMargin + (icon_name ? kIconSize + kMargin : 0);
  // With an icon text_left is 11 + 32 + 11 = 54, so a work area 320 wide leaves 320 - 54 - 11 - 16
  // = 239 for wrapping. The floor of 60 keeps the width positive on a tiny work area.
  const int text_width =
      std::max(60, std::min(kMaxTextWidth, work_width - text_left - kMargin - 16));
  std::string text = box.request->text;
  SIZE text_size = Measure(dc, text, text_width);
  // The box never exceeds the work area: a text too long is cut.
  const int chrome = 40;  // the window manager's title bar and frame
  const int max_text_height = work_height - chrome - 3 * kMargin - kButtonHeight;
  if (text_size.cy > max_text_height) {
    text = CutToFit(dc, text, text_width, max_text_height);
    text_size = Measure(dc, text, text_width);
  }
  SIZE caption = Measure(dc, box.request->caption, 10000);
  // The font must be deselected before the DC is released; nothing after this point measures text.
  SelectObject(dc, old);
  ReleaseDC(dialog, dc);

  const int content_height = std::max<int>(icon_name ? kIconSize : 0, text_size.cy);
  // A single 75 wide button, no icon, text 100 wide and a caption of 50 give 122, 97, 110 and 160,
  // so the box is 160 wide.
  const int width = std::min<int>(
      work_width, std::max<int>({text_left + text_size.cx + kMargin, row + 2 * kMargin,
                                 static_cast<int>(caption.cx) + 60, 160}));
  const int buttons_top = kMargin + content_height + kMargin + 4;
  const int height = buttons_top + kButtonHeight + kMargin;

  if (icon_name) {
    HWND picture =
        CreateWindowExA(0, "Static", "", WS_CHILD | WS_VISIBLE | SS_ICON, kMargin, kMargin,
                        kIconSize, kIconSize, dialog, nullptr, nullptr, nullptr);
    SendMessageA(picture, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(nullptr, icon_name)), 0);
  }
  // Text lower than the icon is centred against it: 13 high beside 32 starts at 11 + 9 = 20.
  // Taller text starts at the margin.
  const int text_top = kMargin + std::max<int>(0, (content_height - text_size.cy) / 2);
  // SS_NOPREFIX matches DT_NOPREFIX in Measure, so an "&" in the message is shown as it was
  // measured, not taken as a mnemonic.
  HWND label =
      CreateWindowExA(0, "Static", text.c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX, text_left,
                      text_top, text_size.cx + 2, text_size.cy, dialog,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(0xFFFF)), nullptr, nullptr);
  SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  int x = (width - row) / 2;
  HWND focus = nullptr;
  for (size_t i = 0; i < box.buttons.size(); ++i) {
    const int id = box.buttons[i];
    const bool is_default = id == box.default_button;
    HWND button =
        CreateWindowExA(0, "Button", ButtonText(id),
                        WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? WS_GROUP : 0) |
                            (is_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                        x, buttons_top, widths[i], kButtonHeight, dialog,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (is_default) focus = button;
    x += widths[i] + kButtonGap;
  }
  // Tells the dialog manager which id Enter answers when no push button has the focus.
  SendMessageA(dialog, DM_SETDEFID, static_cast<WPARAM>(box.default_button), 0);

  // Centred on the owner, else on the work area; kept inside the work area.
  RECT around = work;
  HWND owner = GetWindow(dialog, GW_OWNER);
  if (owner && IsWindowVisible(owner)) GetWindowRect(owner, &around);
  int left = (around.left + around.right - width) / 2;
  int top = (around.top + around.bottom - height) / 2;
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires. A box as large as the work area is pinned to its left or top edge.
  left = std::clamp<int>(left, work.left, std::max<int>(work.left, work.right - width));
  top = std::clamp<int>(top, work.top, std::max<int>(work.top, work.bottom - height));
  SetWindowPos(dialog, (style & MB_TOPMOST) ? HWND_TOPMOST : nullptr, left, top, width, height,
               (style & MB_TOPMOST) ? 0 : SWP_NOZORDER);
  if (focus) SetFocus(focus);
}

// Finds the Box of each dialog in a per-thread list, because one thread can have several boxes
// open, for example when a window shows another while the first waits. Messages that come before
// WM_INITDIALOG or after WM_DESTROY find no Box.
INT_PTR BoxProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  static thread_local std::vector<std::pair<HWND, const Box*>> boxes;
  auto find = [&]() -> const Box* {
    for (auto& [h, b] : boxes)
      if (h == dialog) return b;
    return nullptr;
  };
  switch (msg) {
    case WM_INITDIALOG: {
      const Box* box = reinterpret_cast<const Box*>(lparam);
      boxes.emplace_back(dialog, box);
      SetWindowTextA(dialog, box->request->caption.c_str());
      LayOut(dialog, *box);
      if (box->request->style & MB_SETFOREGROUND) SetForegroundWindow(dialog);
      return FALSE;  // the default button has the focus
    }
    case WM_COMMAND: {
      const Box* box = find();
      if (!box) return FALSE;
      int id = LOWORD(wparam);
      if (id == IDHELP) {  // Help answers nothing: the owner hears WM_HELP
        // Posted rather than sent, so the box doesn't wait for the owner's handler; it stays open
        // either way.
        if (HWND owner = GetWindow(dialog, GW_OWNER)) PostMessageA(owner, WM_HELP, 0, 0);
        return TRUE;
      }
      // Esc and the close button arrive as IDCANCEL even when the box has no such button. For OK
      // alone this becomes IDOK; for Yes/No it becomes 0 and the box stays open.
      if (id == IDCANCEL &&
          std::find(box->buttons.begin(), box->buttons.end(), IDCANCEL) == box->buttons.end())
        id = EscapeAnswer(box->buttons);
      if (id && std::find(box->buttons.begin(), box->buttons.end(), id) != box->buttons.end())
        EndDialog(dialog, id);
      return TRUE;
    }
    case WM_DESTROY:
      // The entry must go with the window: the Box pointer is dead once ShowBox returns, and the
      // handle value may be used again.
      boxes.erase(std::remove_if(boxes.begin(), boxes.end(),
                                 [&](const auto& e) { return e.first == dialog; }),
                  boxes.end());
      return FALSE;
  }
  return FALSE;
}

// An empty dialog template in memory (the box lays out its items itself), with the shell font.
std::vector<WORD> BoxTemplate(DWORD style, DWORD ex_style) {
  std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  // The item count is 0, and the 10 by 10 size is only a placeholder that LayOut replaces.
  DLGTEMPLATE head{style, ex_style, 0, 0, 0, 10, 10};
  std::memcpy(words.data(), &head, sizeof head);
  words.push_back(0);  // no menu
  words.push_back(0);  // the dialog class
  words.push_back(0);  // the title, set at WM_INITDIALOG
  // The point size and face name may follow only because both callers set DS_SETFONT; without that
  // bit the dialog manager doesn't expect them.
  words.push_back(8);  // point size
  for (const char* c = "MS Shell Dlg"; *c; ++c) words.push_back(static_cast<WORD>(*c));
  words.push_back(0);
  return words;
}

// Windows already disabled or hidden are skipped, so ShowBox takes no hold on them. Returning TRUE
// keeps the enumeration going.
BOOL CollectEnabled(HWND hwnd, LPARAM lparam) {
  if (IsWindowEnabled(hwnd) && IsWindowVisible(hwnd))
    reinterpret_cast<std::vector<HWND>*>(lparam)->push_back(hwnd);
  return TRUE;
}

// Shows the box and answers its button; 0 when it could not be shown (or the thread was told to
// quit while it showed).
int ShowBox(const platform::MessageBoxRequest& request) {
  Box box{&request, platform::MessageBoxButtons(request.style),
          platform::MessageBoxDefaultButton(request.style)};
  if (request.style & MB_HELP) box.buttons.push_back(IDHELP);
  // MB_TASKMODAL without an owner: the thread's other top-level windows wait for the box.
  std::vector<std::unique_ptr<platform::ModalOwnerHold>> held;
  if (!request.owner && (request.style & MB_TASKMODAL)) {
    std::vector<HWND> enabled;
    // Runs before the dialog exists, so the box can't be among the windows it holds.
    EnumThreadWindows(GetCurrentThreadId(), &CollectEnabled, reinterpret_cast<LPARAM>(&enabled));
    for (HWND w : enabled) held.push_back(std::make_unique<platform::ModalOwnerHold>(w));
  }
  constexpr DWORD kStyle =
      WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE;
  const DWORD ex_style = (request.style & (MB_TOPMOST | MB_SYSTEMMODAL)) ? WS_EX_TOPMOST : 0;
  const std::vector<WORD> words = BoxTemplate(kStyle, ex_style);
  const INT_PTR answer =
      DialogBoxIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(words.data()),
                              request.owner, &BoxProc, reinterpret_cast<LPARAM>(&box));
  held.clear();
  // DialogBoxIndirectParamA reports failure as 0 or -1; both become 0, which MessageBoxA takes as
  // no answer.
  return answer > 0 ? static_cast<int>(answer) : 0;
}

}  // namespace

namespace platform {

// Creates the same box without a modal loop and without WS_VISIBLE, and returns its window. The
// call returns while the dialog lives on, so the request and Box are kept in thread storage. A
// second call on the thread overwrites them, so only one such box per thread can rely on its
// contents.
HWND ShowMessageBoxForRender(const MessageBoxRequest& request) {
  static thread_local Box box;
  static thread_local MessageBoxRequest kept;
  kept = request;
  box = Box{&kept, MessageBoxButtons(kept.style), MessageBoxDefaultButton(kept.style)};
  if (kept.style & MB_HELP) box.buttons.push_back(IDHELP);
  constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  const std::vector<WORD> words = BoxTemplate(kStyle, 0);
  return CreateDialogIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(words.data()),
                                    kept.owner, &BoxProc, reinterpret_cast<LPARAM>(&box));
}

}  // namespace platform

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  // The second test catches button types that fit MB_TYPEMASK but have no button set.
  if ((type & ~kKnownFlags) || platform::MessageBoxButtons(type).empty()) {
    std::fprintf(stderr, "MessageBoxA: unsupported style 0x%x\n", type);
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  platform::MessageBoxRequest box;
  box.owner = owner;
  box.text = text ? text : "";
  box.caption = caption ? caption : "Error";
  box.style = type;
  // A provider's answer is final: it is returned unchanged, and no window or default follows.
  if (auto* provider = platform::GetInteractionProvider()) return provider->AnswerMessageBox(box);
  // With a display a person answers.
  if (platform::wm::DisplayShowsWindows()) {
    // Zero means the box failed or was ended by a quit, so the default below still gives the
    // caller a real button id.
    if (const int answer = ShowBox(box)) return answer;
  }
  const int answer = platform::MessageBoxDefaultButton(type);
  std::fprintf(stderr, "MessageBox \"%s\": %s -> %d (default, nobody to answer)\n",
               OneLine(box.caption).c_str(), OneLine(box.text).c_str(), answer);
  return answer;
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  const std::string t = To1252(text);
  const std::string c = To1252(caption);
  // To1252 turns null into an empty string, so a null caption is passed on as null; otherwise it
  // would show an empty title instead of "Error".
  return MessageBoxA(owner, t.c_str(), caption ? c.c_str() : nullptr, type);
}

// The language id is ignored: button texts are the fixed English ones.
int MessageBoxExA(HWND owner, LPCSTR text, LPCSTR caption, UINT type, WORD) {
  return MessageBoxA(owner, text, caption, type);
}
