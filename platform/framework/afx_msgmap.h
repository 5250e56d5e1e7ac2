// Message maps: tables of (message, notification code, id range) -> member function, searched
// from the class up through its bases; the first matching entry wins.
#pragma once

#include <type_traits>

#include "platform/framework/afx_object.h"
#include "platform/window/window_types.h"

class CCmdTarget;
class CCmdUI;
struct NMHDR;

// Notification codes a map entry can carry besides control notifications.
#define CN_COMMAND 0
#define CN_UPDATE_COMMAND_UI ((UINT)(-1))
// Reflected messages come back to the control with this offset added.
#define WM_REFLECT_BASE 0xBC00

// What a call carries; the handler thunks take what their signature needs.
struct AFX_MSGCALL {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  UINT id = 0;
  CCmdUI* cmd_ui = nullptr;
  NMHDR* nmhdr = nullptr;
  LRESULT* result = nullptr;
};

// Calls the handler; answers FALSE when the handler declined (the _EX forms).
using AFX_PMSG_THUNK = BOOL (*)(CCmdTarget* target, AFX_MSGCALL& call);

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;            // WM_COMMAND, WM_NOTIFY, a reflected message, any window message
  UINT nCode;               // control notification or CN_*
  UINT nID;                 // first control or command id (0 for plain messages)
  UINT nLastID;             // last id of the range
  const UINT* pRegistered;  // ON_REGISTERED_MESSAGE: the variable holding the message number
  AFX_PMSG_THUNK pfn;       // null ends the table
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

// The first entry of the class chain for the message, code and id; null when none.
const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code,
                                            UINT id);

namespace afx_thunk {

template <class M>
struct ClassOf;
template <class R, class C, class... A>
struct ClassOf<R (C::*)(A...)> {
  using type = C;
};
template <auto F>
using C = typename ClassOf<decltype(F)>::type;
template <auto F>
C<F>* Self(CCmdTarget* t) {
  return static_cast<C<F>*>(t);
}

template <auto F>
BOOL Command(CCmdTarget* t, AFX_MSGCALL&) {
  (Self<F>(t)->*F)();
  return TRUE;
}
template <auto F>
BOOL CommandEx(CCmdTarget* t, AFX_MSGCALL& c) {
  return (Self<F>(t)->*F)(c.id);
}
template <auto F>
BOOL CommandRange(CCmdTarget* t, AFX_MSGCALL& c) {
  (Self<F>(t)->*F)(c.id);
  return TRUE;
}
template <auto F>
BOOL UpdateUI(CCmdTarget* t, AFX_MSGCALL& c) {
  (Self<F>(t)->*F)(c.cmd_ui);
  return TRUE;
}
template <auto F>
BOOL Notify(CCmdTarget* t, AFX_MSGCALL& c) {
  (Self<F>(t)->*F)(c.nmhdr, c.result);
  return TRUE;
}
template <auto F>
BOOL NotifyEx(CCmdTarget* t, AFX_MSGCALL& c) {
  return (Self<F>(t)->*F)(c.nmhdr, c.result);
}
template <auto F>
BOOL NotifyRange(CCmdTarget* t, AFX_MSGCALL& c) {
  (Self<F>(t)->*F)(c.id, c.nmhdr, c.result);
  return TRUE;
}
template <auto F>
BOOL ControlEx(CCmdTarget* t, AFX_MSGCALL&) {
  return (Self<F>(t)->*F)();
}
template <auto F>
BOOL Message(CCmdTarget* t, AFX_MSGCALL& c) {
  *c.result = (Self<F>(t)->*F)(c.wParam, c.lParam);
  return TRUE;
}
// Window messages with their own signatures: the thunk unpacks the parameters.
template <auto F, class Unpack>
BOOL WindowMessage(CCmdTarget* t, AFX_MSGCALL& c) {
  return Unpack::template Call<F>(Self<F>(t), c);
}

}  // namespace afx_thunk

#define DECLARE_MESSAGE_MAP()                       \
 protected:                                         \
  static const AFX_MSGMAP* GetThisMessageMap();     \
  const AFX_MSGMAP* GetMessageMap() const override; \
                                                    \
 private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)        \
  const AFX_MSGMAP* theClass::GetMessageMap() const { \
    return GetThisMessageMap();                       \
  }                                                   \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {   \
    using ThisClass [[maybe_unused]] = theClass;      \
    using TheBaseClass = baseClass;                   \
    static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                    \
  { 0, 0, 0, 0, nullptr, nullptr }                                           \
  }                                                                          \
  ;                                                                          \
  static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
  return &map;                                                               \
  }

#define ON_COMMAND(id, fn) \
  {WM_COMMAND, CN_COMMAND, (UINT)(id), (UINT)(id), nullptr, &afx_thunk::Command<&ThisClass::fn>},
#define ON_COMMAND_EX(id, fn) \
  {WM_COMMAND, CN_COMMAND, (UINT)(id), (UINT)(id), nullptr, &afx_thunk::CommandEx<&ThisClass::fn>},
#define ON_COMMAND_RANGE(first, last, fn)   \
  {WM_COMMAND,   CN_COMMAND, (UINT)(first), \
   (UINT)(last), nullptr,    &afx_thunk::CommandRange<&ThisClass::fn>},
#define ON_UPDATE_COMMAND_UI(id, fn) \
  {WM_COMMAND, CN_UPDATE_COMMAND_UI, \
   (UINT)(id), (UINT)(id),           \
   nullptr,    &afx_thunk::UpdateUI<&ThisClass::fn>},
#define ON_UPDATE_COMMAND_UI_RANGE(first, last, fn) \
  {WM_COMMAND,    CN_UPDATE_COMMAND_UI,             \
   (UINT)(first), (UINT)(last),                     \
   nullptr,       &afx_thunk::UpdateUI<&ThisClass::fn>},
#define ON_CONTROL(code, id, fn) \
  {WM_COMMAND, (UINT)(code), (UINT)(id), (UINT)(id), nullptr, &afx_thunk::Command<&ThisClass::fn>},
#define ON_CONTROL_RANGE(code, first, last, fn) \
  {WM_COMMAND,   (UINT)(code), (UINT)(first),   \
   (UINT)(last), nullptr,      &afx_thunk::CommandRange<&ThisClass::fn>},
#define ON_NOTIFY(code, id, fn)    \
  {WM_NOTIFY,  (UINT)(WORD)(code), \
   (UINT)(id), (UINT)(id),         \
   nullptr,    &afx_thunk::Notify<&ThisClass::fn>},
#define ON_NOTIFY_RANGE(code, first, last, fn) \
  {WM_NOTIFY,     (UINT)(WORD)(code),          \
   (UINT)(first), (UINT)(last),                \
   nullptr,       &afx_thunk::NotifyRange<&ThisClass::fn>},
#define ON_NOTIFY_EX(code, id, fn) \
  {WM_NOTIFY,  (UINT)(WORD)(code), \
   (UINT)(id), (UINT)(id),         \
   nullptr,    &afx_thunk::NotifyEx<&ThisClass::fn>},
#define ON_NOTIFY_REFLECT(code, fn) \
  {WM_REFLECT_BASE + WM_NOTIFY, (UINT)(code), 0, 0, nullptr, &afx_thunk::Notify<&ThisClass::fn>},
#define ON_NOTIFY_REFLECT_EX(code, fn) \
  {WM_REFLECT_BASE + WM_NOTIFY, (UINT)(code), 0, 0, nullptr, &afx_thunk::NotifyEx<&ThisClass::fn>},
#define ON_CONTROL_REFLECT(code, fn) \
  {WM_REFLECT_BASE + WM_COMMAND, (UINT)(code), 0, 0, nullptr, &afx_thunk::Command<&ThisClass::fn>},
#define ON_CONTROL_REFLECT_EX(code, fn)                               \
  {WM_REFLECT_BASE + WM_COMMAND,         (UINT)(code), 0, 0, nullptr, \
   &afx_thunk::ControlEx<&ThisClass::fn>},
#define ON_MESSAGE(message, fn) \
  {(UINT)(message), 0, 0, 0, nullptr, &afx_thunk::Message<&ThisClass::fn>},
#define ON_REGISTERED_MESSAGE(variable, fn) \
  {0, 0, 0, 0, &(variable), &afx_thunk::Message<&ThisClass::fn>},

// The control notifications the system's dialogs map most (codes from the controls' headers).
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_BN_DOUBLECLICKED(id, fn) ON_CONTROL(BN_DOUBLECLICKED, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_SETFOCUS(id, fn) ON_CONTROL(EN_SETFOCUS, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_CBN_EDITCHANGE(id, fn) ON_CONTROL(CBN_EDITCHANGE, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_LBN_DBLCLK(id, fn) ON_CONTROL(LBN_DBLCLK, id, fn)
