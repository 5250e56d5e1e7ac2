// The date-time picker "SysDateTimePick32": a date or time shown in fields (the short date
// "M/d/yyyy", the long date, the time "h:mm:ss tt", or a format set with DTM_SETFORMATA such as
// "HH:mm"), each field edited with the arrow keys (left and right move between fields) and by
// typing digits. With DTS_UPDOWN arrows step the current field; otherwise a button drops down a
// month grid the control draws itself (days by click or arrows and Enter, months by the header's
// arrows; Esc closes). DTS_SHOWNONE adds a check box for "no value" (GDT_NONE). A value set with
// DTM_SETSYSTEMTIME must be a valid date and time (else FALSE and the value stays) within the
// range of DTM_SETRANGE. Sends DTN_DATETIMECHANGE (NMDATETIMECHANGE) when the user changes the
// value, DTN_DROPDOWN and DTN_CLOSEUP around the month grid.
#pragma once

#include "platform/controls/common_controls.h"

#define DATETIMEPICK_CLASSA "SysDateTimePick32"

#define DTS_UPDOWN 0x0001
#define DTS_SHOWNONE 0x0002
#define DTS_SHORTDATEFORMAT 0x0000
#define DTS_LONGDATEFORMAT 0x0004
#define DTS_SHORTDATECENTURYFORMAT 0x000C
#define DTS_TIMEFORMAT 0x0009
#define DTS_APPCANPARSE 0x0010
#define DTS_RIGHTALIGN 0x0020

#define DTM_FIRST 0x1000u
#define DTM_GETSYSTEMTIME (DTM_FIRST + 1)
#define DTM_SETSYSTEMTIME (DTM_FIRST + 2)
#define DTM_GETRANGE (DTM_FIRST + 3)
#define DTM_SETRANGE (DTM_FIRST + 4)
#define DTM_SETFORMATA (DTM_FIRST + 5)
#define DTM_GETMONTHCAL (DTM_FIRST + 8)

#define GDT_ERROR (-1)
#define GDT_VALID 0
#define GDT_NONE 1
#define GDTR_MIN 0x0001u
#define GDTR_MAX 0x0002u

#define DTN_FIRST2 (0u - 753u)
#define DTN_CLOSEUP (DTN_FIRST2 - 0)
#define DTN_DROPDOWN (DTN_FIRST2 - 1)
#define DTN_DATETIMECHANGE (DTN_FIRST2 - 6)

struct NMDATETIMECHANGE {
  NMHDR nmhdr;
  DWORD dwFlags;
  SYSTEMTIME st;
};
using LPNMDATETIMECHANGE = NMDATETIMECHANGE*;

namespace platform::controls {
bool RegisterDateTimePickerClass();
}
