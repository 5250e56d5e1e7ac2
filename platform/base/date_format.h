// Dates and times as text, in the one locale the system runs in: English (United States).
#pragma once

#include "platform/base/types.h"

#define LOCALE_INVARIANT 0x007F
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_EN_US 0x0409

#define DATE_SHORTDATE 0x00000001
#define DATE_LONGDATE 0x00000002
#define LOCALE_NOUSEROVERRIDE 0x80000000

#define TIME_NOMINUTESORSECONDS 0x00000001
#define TIME_NOSECONDS 0x00000002
#define TIME_NOTIMEMARKER 0x00000004
#define TIME_FORCE24HOURFORMAT 0x00000008

// Locales user/system default, invariant and 0x0409, all formatted as English (US): short date
// "M/d/yyyy", long date "dddd, MMMM d, yyyy"; pictures d dd ddd dddd M MM MMM MMMM y yy yyyy gg
// and 'quoted' text. lpDate null = local now. Answers the count with the zero (cchDate 0 asks for
// it); too small: 0 and ERROR_INSUFFICIENT_BUFFER; flags with a picture: ERROR_INVALID_FLAGS.
int GetDateFormatA(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCSTR lpFormat,
                   LPSTR lpDateStr, int cchDate);
// As above; default "h:mm:ss tt"; pictures h hh H HH m mm s ss t tt; TIME_NOSECONDS,
// TIME_NOMINUTESORSECONDS, TIME_NOTIMEMARKER (each drops its fields and the separator before
// them) and TIME_FORCE24HOURFORMAT.
int GetTimeFormatA(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCSTR lpFormat,
                   LPSTR lpTimeStr, int cchTime);
