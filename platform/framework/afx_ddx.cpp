/*
 * Moves values between a dialog's controls and the members of its class, and checks them on the
 * way back. UpdateData builds a CDataExchange and runs DoDataExchange, the place for the DDX_ and
 * DDV_ calls; m_bSaveAndValidate picks the direction, true meaning control to member. The DDX_
 * functions record their control through PrepareCtrl or PrepareEditCtrl, and a refusal uses that
 * record to find the field to return to. A DDV_ call therefore has to follow the DDX_ call for its
 * control directly. Refusals end in Fail, whose exception unwinds to UpdateData.
 */
#include "platform/framework/afx_ddx.h"

#include <cctype>
#include <climits>
#include <cstdlib>

#include "platform/controls/control_types.h"
#include "platform/controls/date_time_picker.h"
#include "platform/controls/dialog.h"

namespace platform::framework {

// Takes blanks or tabs around an optional sign and at least one digit: " -12 " gives -12, while
// "", "-" and "12a" fail. The result is written only on success.
bool ParseInteger(const std::string& text, long long min, long long max, long long* value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t digits_from = i;
  // Beyond 19 digits nothing fits; accumulate in unsigned to see every overflow.
  unsigned long long magnitude = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    // Up to this limit magnitude * 10 + 9 still fits, so the next digit cannot wrap around.
    if (magnitude > (ULLONG_MAX - 9) / 10) return false;
    magnitude = magnitude * 10 + static_cast<unsigned>(text[i++] - '0');
  }
  if (i == digits_from) return false;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i != text.size()) return false;
  if (magnitude > static_cast<unsigned long long>(LLONG_MAX)) return false;
  const long long v =
      negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  if (v < min || v > max) return false;
  *value = v;
  return true;
}

}  // namespace platform::framework

BOOL CWnd::UpdateData(BOOL save_and_validate) {
  CDataExchange dx(this, save_and_validate);
  try {
    DoDataExchange(&dx);
    return TRUE;
  } catch (CUserException* e) {
    // MFC exceptions are thrown as pointers, and the handler deletes them. Other exception types
    // pass through, and members read before the throw keep their new values.
    e->Delete();
    return FALSE;
  }
}

HWND CDataExchange::PrepareCtrl(int id) {
  const HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
  if (control == nullptr) AfxThrowNotSupportedException();
  m_idLastControl = id;
  m_bEditLastControl = FALSE;
  return control;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
  const HWND control = PrepareCtrl(id);
  // Has to come after PrepareCtrl, which clears the flag.
  m_bEditLastControl = TRUE;
  return control;
}

void CDataExchange::Fail() {
  if (m_bSaveAndValidate && m_idLastControl != 0) {
    const HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, m_idLastControl);
    if (control != nullptr) {
      ::SetFocus(control);
      // The range 0 to -1 selects the whole text, so typing replaces it.
      if (m_bEditLastControl) ::SendMessageA(control, EM_SETSEL, 0, -1);
    }
  }
  AfxThrowUserException();
}

namespace {

// Fail throws, so the message has to come first. Callers rely on not getting control back:
// IntegerText would otherwise store its initial 0.
[[noreturn]] void Refuse(CDataExchange* dx, const CString& message) {
  AfxMessageBox(message, MB_ICONEXCLAMATION);
  dx->Fail();
}

template <class T>
void IntegerText(CDataExchange* dx, int id, T& value, long long min, long long max) {
  const HWND control = dx->PrepareEditCtrl(id);
  if (!dx->m_bSaveAndValidate) {
    CString text;
    if constexpr (std::is_signed_v<T>) {
      text.Format("%lld", static_cast<long long>(value));
    } else {
      text.Format("%llu", static_cast<unsigned long long>(value));
    }
    ::SetWindowTextA(control, text);
    return;
  }
  long long parsed = 0;
  if (!platform::framework::ParseInteger(CWnd::FromHandle(control)->GetWindowText().str(), min, max,
                                         &parsed))
    Refuse(dx, "Please enter an integer.");
  value = static_cast<T>(parsed);
}

}  // namespace

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // DoDataExchange runs on each UpdateData, in both directions, so a control that is already
  // attached is left alone.
  if (control.m_hWnd != nullptr) return;
  const HWND hwnd = dx->PrepareCtrl(id);
  if (!control.SubclassWindow(hwnd)) AfxThrowNotSupportedException();
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  const HWND control = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate) {
    value = CWnd::FromHandle(control)->GetWindowText();
  } else {
    ::SetWindowTextA(control, value);
  }
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
  IntegerText(dx, id, value, INT_MIN, INT_MAX);
}
void DDX_Text(CDataExchange* dx, int id, UINT& value) {
  IntegerText(dx, id, value, 0, UINT_MAX);
}
void DDX_Text(CDataExchange* dx, int id, long& value) {
  IntegerText(dx, id, value, LONG_MIN, LONG_MAX);
}

void DDX_Text(CDataExchange* dx, int id, COleDateTime& value) {
  const HWND control = dx->PrepareEditCtrl(id);
  if (!dx->m_bSaveAndValidate) {
    ::SetWindowTextA(control, value.GetStatus() == COleDateTime::null ? CString() : value.Format());
    return;
  }
  // Parsed into a local so that a refused text leaves value as it was.
  COleDateTime parsed;
  if (!parsed.ParseDateTime(CWnd::FromHandle(control)->GetWindowText()))
    Refuse(dx, "Please enter a valid date and time.");
  value = parsed;
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  const HWND control = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    value = static_cast<int>(::SendMessageA(control, BM_GETCHECK, 0, 0));
  } else {
    ::SendMessageA(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
  }
}

// Expects id to be the first button of a group. The walk follows sibling order and ends before the
// next window with WS_GROUP; the first is exempt because it normally carries that style itself.
// With the third of three checked value becomes 2, with none -1, and loading -1 unchecks them all.
void DDX_Radio(CDataExchange* dx, int id, int& value) {
  HWND control = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (HWND h = control; h != nullptr; h = ::GetWindow(h, GW_HWNDNEXT), ++index) {
    if (h != control && (::GetWindowLongA(h, GWL_STYLE) & WS_GROUP)) break;
    if (dx->m_bSaveAndValidate) {
      if (::SendMessageA(h, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
    } else {
      ::SendMessageA(h, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
}

// No selection is -1 both ways: CB_GETCURSEL answers CB_ERR, and CB_SETCURSEL with -1 clears the
// selection.
void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
  const HWND control = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    index = static_cast<int>(::SendMessageA(control, CB_GETCURSEL, 0, 0));
  } else {
    ::SendMessageA(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
}

void DDX_CBString(CDataExchange* dx, int id, CString& value) {
  const HWND control = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    value = CWnd::FromHandle(control)->GetWindowText();
    return;
  }
  // The first item starting with the text; a drop-down that has none shows the text itself.
  if (::SendMessageA(control, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(value.GetString())) == CB_ERR)
    ::SetWindowTextA(control, value);
}

void DDX_DateTimeCtrl(CDataExchange* dx, int id, COleDateTime& value) {
  const HWND control = dx->PrepareCtrl(id);
  SYSTEMTIME st{};
  if (dx->m_bSaveAndValidate) {
    if (::SendMessageA(control, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)) == GDT_VALID) {
      value = COleDateTime(st);
    } else {
      // A picker set to no date comes back as null, with m_dt reset to 0.
      value = COleDateTime();
      value.SetStatus(COleDateTime::null);
    }
    return;
  }
  if (value.GetStatus() == COleDateTime::valid && value.GetAsSystemTime(st)) {
    ::SendMessageA(control, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
  } else {
    ::SendMessageA(control, DTM_SETSYSTEMTIME, GDT_NONE, 0);
  }
}

// The member is already stored when this runs after DDX_Text: with a range of 1 to 10 and 12
// typed, it holds 12 although UpdateData returns FALSE.
void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max) {
  if (!dx->m_bSaveAndValidate || (value >= min && value <= max)) return;
  CString message;
  message.Format("Please enter an integer between %d and %d.", min, max);
  Refuse(dx, message);
}

void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT min, UINT max) {
  if (!dx->m_bSaveAndValidate || (value >= min && value <= max)) return;
  CString message;
  message.Format("Please enter an integer between %u and %u.", min, max);
  Refuse(dx, message);
}

void DDV_MaxChars(CDataExchange* dx, const CString& value, int max_chars) {
  if (!dx->m_bSaveAndValidate) {
    // Loading caps what the user can type into the control prepared last. The limit does not cut
    // text set by the program, so saving still checks the length.
    if (dx->m_idLastControl != 0)
      ::SendDlgItemMessageA(dx->m_pDlgWnd->m_hWnd, dx->m_idLastControl, EM_LIMITTEXT,
                            static_cast<WPARAM>(max_chars), 0);
    return;
  }
  if (value.GetLength() <= max_chars) return;
  CString message;
  message.Format("Please enter no more than %d characters.", max_chars);
  Refuse(dx, message);
}
