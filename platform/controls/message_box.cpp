#include "platform/controls/message_box.h"

#include <cstdio>
#include <string>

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
  static constexpr char16_t kHigh[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string out;
  if (!text) return out;
  for (; *text; ++text) {
    const char16_t c = *text;
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out += static_cast<char>(c);
      continue;
    }
    char mapped = '?';
    for (int i = 0; i < 32; ++i)
      if (kHigh[i] && kHigh[i] == c) mapped = static_cast<char>(0x80 + i);
    out += mapped;
  }
  return out;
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
