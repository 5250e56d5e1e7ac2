#include "platform/controls/message_box.h"

#include <cstdio>
#include <string>

#include "platform/base/codepage.h"
#include "platform/base/errors.h"
#include "platform/controls/interaction.h"

namespace {

constexpr UINT kKnownFlags = MB_TYPEMASK | MB_ICONMASK | MB_DEFMASK | MB_SYSTEMMODAL |
                             MB_TASKMODAL | MB_HELP | MB_NOFOCUS | MB_SETFOREGROUND |
                             MB_DEFAULT_DESKTOP_ONLY | MB_TOPMOST | MB_RIGHT | MB_RTLREADING |
                             MB_SERVICE_NOTIFICATION;

// One line for the log: line ends become spaces.
std::string OneLine(std::string s) {
  for (auto& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

// UTF-16 to windows-1252; characters outside it become '?'.
std::string To1252(LPCWSTR text) {
  return text ? platform::Utf16ToCp1252(text) : std::string();
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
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
  if (auto* provider = platform::GetInteractionProvider()) return provider->AnswerMessageBox(box);
  const int answer = platform::MessageBoxDefaultButton(type);
  std::fprintf(stderr, "MessageBox \"%s\": %s -> %d (default, nobody to answer)\n",
               OneLine(box.caption).c_str(), OneLine(box.text).c_str(), answer);
  return answer;
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  const std::string t = To1252(text);
  const std::string c = To1252(caption);
  return MessageBoxA(owner, t.c_str(), caption ? c.c_str() : nullptr, type);
}

int MessageBoxExA(HWND owner, LPCSTR text, LPCSTR caption, UINT type, WORD) {
  return MessageBoxA(owner, text, caption, type);
}
