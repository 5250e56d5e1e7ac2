// One registered window class. The object fills a WNDCLASSEXA with the library's defaults (double
// clicks, arrow cursor, the instance's icons), lets the caller adjust it, and registers it; the
// destructor unregisters what this object registered (a failure there is not reported).
#pragma once

#include <string>

#include "platform/base/types.h"
#include "platform/window/window_types.h"

class QWinClass {
 public:
  // Empty name, no instance, no icon id; nothing registered.
  QWinClass();
  // Fills the defaults for the name and sets the window procedure; not registered yet.
  QWinClass(UINT icon_id, const std::string& class_name, HINSTANCE instance, WNDPROC window_proc);
  QWinClass(const QWinClass&) = delete;
  QWinClass& operator=(const QWinClass&) = delete;
  virtual ~QWinClass();

  // The class structure's defaults: no extra bytes, no background, no menu, style CS_DBLCLKS,
  // the stored instance and name; with an instance also the arrow cursor and the icons of the
  // icon id (small icon: the next id).
  void SetDefaults();
  // Stores instance, icon id and name, takes the defaults, sets procedure, background and style,
  // replaces both icons when both are given, and registers. QWinException 1003 on failure.
  void Create(UINT icon_id, const std::string& class_name, HINSTANCE instance, WNDPROC window_proc,
              HBRUSH background, UINT style, HICON icon = nullptr, HICON small_icon = nullptr);
  // RegisterClassExA with the structure; QWinException 1003 on failure.
  void Register();

  const std::string& GetClassName() const { return m_name; }
  ATOM GetAtom() const { return m_atom; }
  HINSTANCE GetInstance() const { return m_hInstance; }
  UINT& Style() { return m_wc.style; }
  HBRUSH& Background() { return m_wc.hbrBackground; }
  const WNDCLASSEXA& GetWndClass() const { return m_wc; }

 private:
  HINSTANCE m_hInstance = nullptr;
  ATOM m_atom = 0;
  WNDCLASSEXA m_wc{};
  std::string m_name;
  UINT m_iconId = 0;
};
