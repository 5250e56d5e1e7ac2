/*
 * Fills a window class structure, registers it with the system and unregisters it on destruction.
 * Create does everything in one step, while the longer constructor only prepares the structure, so
 * the caller can adjust it before Register. A nonzero atom marks a successful registration.
 */
#include "legacy/qbase/Window/QWinClass.h"

#include "legacy/qbase/Exception/QException.h"
#include "platform/base/errors.h"
#include "platform/gdi/resource_pictures.h"
#include "platform/window/window.h"

namespace {

// The class icons come from the module's own resource table (none when it has no such icon);
// the cursor is the platform's arrow.
HICON LoadClassIcon(HINSTANCE instance, UINT id) {
  return LoadIconA(instance, MAKEINTRESOURCEA(id));
}
HCURSOR LoadArrowCursor() {
  return LoadCursorA(nullptr, IDC_ARROW);
}

}  // namespace

QWinClass::QWinClass() {
  m_wc.cbSize = sizeof(WNDCLASSEXA);
}

QWinClass::QWinClass(UINT icon_id, const std::string& class_name, HINSTANCE instance,
                     WNDPROC window_proc)
    : m_hInstance(instance), m_name(class_name), m_iconId(icon_id) {
  SetDefaults();
  m_wc.lpfnWndProc = window_proc;
}

QWinClass::~QWinClass() {
  // Windows refuses to unregister a class that still has windows, so those should be destroyed
  // before this object.
  if (m_atom != 0) UnregisterClassA(m_name.c_str(), m_hInstance);
}

void QWinClass::SetDefaults() {
  // Wipes earlier settings, the window procedure included, which is why callers set it afterwards.
  m_wc = WNDCLASSEXA{};
  m_wc.cbSize = sizeof(WNDCLASSEXA);
  m_wc.cbClsExtra = 0;
  m_wc.cbWndExtra = 0;
  m_wc.hbrBackground = nullptr;
  if (m_hInstance) {
    m_wc.hCursor = LoadArrowCursor();
    m_wc.hIcon = LoadClassIcon(m_hInstance, m_iconId);
    // With icon id 101 the small icon is resource 102.
    m_wc.hIconSm = LoadClassIcon(m_hInstance, m_iconId + 1);
  }
  m_wc.hInstance = m_hInstance;
  m_wc.lpszMenuName = nullptr;
  m_wc.lpszClassName = m_name.c_str();
  m_wc.style = CS_DBLCLKS;
}

void QWinClass::Create(UINT icon_id, const std::string& class_name, HINSTANCE instance,
                       WNDPROC window_proc, HBRUSH background, UINT style, HICON icon,
                       HICON small_icon) {
  m_hInstance = instance;
  m_iconId = icon_id;
  m_name = class_name;
  SetDefaults();
  m_wc.lpfnWndProc = window_proc;
  m_wc.hbrBackground = background;
  m_wc.style = style;
  // One icon alone is ignored and both defaults stay.
  if (icon && small_icon) {
    m_wc.hIcon = icon;
    m_wc.hIconSm = small_icon;
  }
  Register();
}

void QWinClass::Register() {
  // Refreshes the pointer into m_name, whose buffer must stay valid during registration.
  m_wc.lpszClassName = m_name.c_str();
  ATOM atom = RegisterClassExA(&m_wc);
  if (atom == 0)
    throw QWinException(".\\Window\\QWinClass", "Register", 147, 1003,
                        static_cast<int>(GetLastError()));
  m_atom = atom;
}
