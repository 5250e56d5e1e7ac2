// Dialog data exchange: DDX_ moves values between controls and members (both ways), DDV_ checks
// them when they are read. A failed check tells the user (our messages, exclamation icon), puts
// the focus back on the control and stops the exchange with CUserException.
#pragma once

#include "platform/framework/afx_datetime.h"
#include "platform/framework/afx_wnd.h"

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL save_and_validate)
      : m_pDlgWnd(dialog), m_bSaveAndValidate(save_and_validate) {}

  // The control `id` (a missing control is a programming error: CNotSupportedException).
  HWND PrepareCtrl(int id);
  HWND PrepareEditCtrl(int id);
  // Focus back on the last control (its text selected when it is an edit), then CUserException.
  [[noreturn]] void Fail();

  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
  int m_idLastControl = 0;
  BOOL m_bEditLastControl = FALSE;
};

void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDX_Text(CDataExchange* dx, int id, CString& value);
// Integers: blanks around, one sign, digits; anything else, or a value out of the type's
// range, is refused with "Please enter an integer.".
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
void DDX_Text(CDataExchange* dx, int id, long& value);
// "Please enter a valid date and time." for a text ParseDateTime does not take.
void DDX_Text(CDataExchange* dx, int id, COleDateTime& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
// The index of the checked button in the group starting at `id` (-1 for none).
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
void DDX_CBString(CDataExchange* dx, int id, CString& value);
// A picker without a value (its box unchecked) reads as a null date; a null or invalid date
// leaves it without one.
void DDX_DateTimeCtrl(CDataExchange* dx, int id, COleDateTime& value);

void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max);
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT min, UINT max);
// Reading: longer texts are refused; filling: the control's limit is set.
void DDV_MaxChars(CDataExchange* dx, const CString& value, int max_chars);

namespace platform::framework {
// The integer a text holds within [min, max]: blanks around, one sign, digits only.
bool ParseInteger(const std::string& text, long long min, long long max, long long* value);
}  // namespace platform::framework
