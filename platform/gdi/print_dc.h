// Printer device contexts. A printer DC draws like any other DC into one page at a time; each
// finished page is spooled as a PNG file of the whole sheet (white margins around the printable
// area) as "<spool>/<printer>/<document>-<n>.png" (platform::SpoolDir(), names without path
// characters). The printers themselves are listed in printers.h.
#pragma once

#include "platform/gdi/gdi_types.h"

#define CCHDEVICENAME 32
#define CCHFORMNAME 32
#define DM_SPECVERSION 0x0401

// DEVMODEA.dmFields.
#define DM_ORIENTATION 0x00000001u
#define DM_PAPERSIZE 0x00000002u
#define DM_PAPERLENGTH 0x00000004u
#define DM_PAPERWIDTH 0x00000008u
#define DM_SCALE 0x00000010u
#define DM_COPIES 0x00000100u
#define DM_DEFAULTSOURCE 0x00000200u
#define DM_PRINTQUALITY 0x00000400u
#define DM_COLOR 0x00000800u
#define DM_DUPLEX 0x00001000u
#define DM_YRESOLUTION 0x00002000u
#define DM_TTOPTION 0x00004000u
#define DM_COLLATE 0x00008000u
#define DM_FORMNAME 0x00010000u

#define DMORIENT_PORTRAIT 1
#define DMORIENT_LANDSCAPE 2
#define DMPAPER_LETTER 1
#define DMPAPER_LEGAL 5
#define DMPAPER_A4 9
#define DMPAPER_A5 11
#define DMRES_DRAFT (-1)
#define DMRES_LOW (-2)
#define DMRES_MEDIUM (-3)
#define DMRES_HIGH (-4)
#define DMCOLOR_MONOCHROME 1
#define DMCOLOR_COLOR 2

// Device capabilities of printers (besides those in gdi_types.h).
#define PHYSICALWIDTH 110
#define PHYSICALHEIGHT 111
#define PHYSICALOFFSETX 112
#define PHYSICALOFFSETY 113
#define DT_RASPRINTER 2

// Print job results.
#define SP_ERROR (-1)

#define DN_DEFAULTPRN 0x0001

struct DEVMODEA {
  BYTE dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;  // sizeof(DEVMODEA); any other size is refused
  WORD dmDriverExtra;
  DWORD dmFields;
  // Printer fields (displays overlay these sixteen bytes with their position; not used here).
  short dmOrientation;
  short dmPaperSize;
  short dmPaperLength;  // tenths of a millimetre
  short dmPaperWidth;
  short dmScale;
  short dmCopies;
  short dmDefaultSource;
  short dmPrintQuality;  // dots per inch, or a DMRES_ value
  short dmColor;
  short dmDuplex;
  short dmYResolution;
  short dmTTOption;
  short dmCollate;
  BYTE dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  union {
    DWORD dmDisplayFlags;
    DWORD dmNup;
  };
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
};
using PDEVMODEA = DEVMODEA*;
using LPDEVMODEA = DEVMODEA*;

// The printer names block: offsets (in characters from the block's start) of the driver, device
// and port texts that follow it.
struct DEVNAMES {
  WORD wDriverOffset;
  WORD wDeviceOffset;
  WORD wOutputOffset;
  WORD wDefault;
};
using LPDEVNAMES = DEVNAMES*;

struct DOCINFOA {
  int cbSize;  // sizeof(DOCINFOA)
  LPCSTR lpszDocName;
  LPCSTR lpszOutput;  // must be null: pages always go to the spool
  LPCSTR lpszDatatype;
  DWORD fwType;
};
using LPDOCINFOA = DOCINFOA*;

// A printer DC for the device (a printer's name, compared without case; the driver and port are
// not consulted). The DEVMODEA may choose orientation, paper (letter, legal, A4, A5 or a custom
// length and width) and resolution (72 to 600 dpi); copies, colour, duplex, collation, source,
// TrueType option and form name are accepted without effect on a PNG page; a scale other than
// 100 is refused. Null with the last error for an unknown device (ERROR_INVALID_PRINTER_NAME),
// a DEVMODEA whose dmSize is not ours, a bad setting, or the "DISPLAY" driver.
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const DEVMODEA* init);
// A job on a printer DC: the job number (> 0), else SP_ERROR (a document already open, a size
// that is not ours, or an output file).
int StartDocA(HDC hdc, const DOCINFOA* info);
// Starts a page (a white sheet); > 0, or SP_ERROR outside a document or inside a page.
int StartPage(HDC hdc);
// Spools the page; > 0, or SP_ERROR outside a page or when the file cannot be written.
int EndPage(HDC hdc);
// Ends the job (an open page is spooled first); > 0, or SP_ERROR outside a document.
int EndDoc(HDC hdc);
// Ends the job and removes the pages it spooled; > 0, or SP_ERROR outside a document.
int AbortDoc(HDC hdc);
// DeleteDC (gdi.h) also deletes printer DCs; a job still open is aborted.
