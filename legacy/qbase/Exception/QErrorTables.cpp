// The numbered reasons of the exception classes and their fixed texts. The texts are shown to
// users and written into logs exactly as they are, spelling included.
#include <span>

#include "legacy/qbase/Exception/QException.h"

namespace {

// One numbered reason. The text is a string literal, so its pointer stays valid for the whole run
// and can be handed out without a copy.
struct CodeText {
  int code;
  const char* text;
};

// Searches from the front and answers the first match, so a table needs no sorting, and a code
// entered twice would show only its first text. The span lets tables of different lengths share
// the search. It allocates nothing, which matters because the out-of-memory handler's exception
// looks up its text here. The result is never null, so constructors can pass it on as a
// description unchecked.
const char* Find(std::span<const CodeText> table, int code) {
  for (const CodeText& entry : table)
    if (entry.code == code) return entry.text;
  // A code that belongs to another class's table ends here as well: 7505 is found in kWin, but
  // searched for in kGeneral it gives this text.
  return kQErrorNotInList;
}

// Reasons thrown as a plain QGenException. No code appears in two of the four tables, so a number
// in a log points to one reason even without the exception type; a new code should keep that true.
// In entry 14501 the hex escape ends after 92 only because the following "t" is not a hex digit. A
// letter from a to f in that place would be read as part of the escape.
constexpr CodeText kGeneral[] = {
    {1, "Out of memory"},
    {2, "Buffer overflow"},
    {104, "ResourceId not provided by client programmer."},
    // Registry.
    {1501, "Could not open regestry key."},
    {1502, "Failed to set registry value."},
    {1503, "Failed to get registry value."},
    {1504, "Wrong data type in registry value."},
    {1505, "Failed to delete registry value."},
    {1506, "Failed to create key."},
    {1507, "Failed to close key."},
    {1508, "Failed to delete key."},
    // String functions.
    {2003, "Couldn't find string resource id"},
    {2004, "::SizeofResource failed, can't continue loading string resource."},
    {2005, "Buffer overflow on FormatString"},
    // Device contexts.
    {2502, "GetCurrentPositionEx failed."},
    {2503, "Line failed."},
    {2504, "LineTo failed."},
    {2505, "MoveToEx failed."},
    {2506, "Failed to create a compatible DC."},
    {2507, "Failed to delete DC."},
    {2508, "Failed to get color value."},
    {2509, "Failed to get the background color."},
    {2510, "Failed to set the background color."},
    {2511, "Failed to get the background mode."},
    {2512, "Failed to set the background mode."},
    {2513, "Failed to get the polygon fill mode."},
    {2514, "Failed to set the polygon fill mode."},
    {2515, "Failed to get the foreground mix mode."},
    {2516, "Failed to set the foreground mix mode."},
    {2517, "Failed to get the current stretching mode."},
    {2518, "Failed to set the current stretching mode."},
    {2519, "Failed to get the text color."},
    {2520, "Failed to set the text color."},
    {2521, "Failed to draw a solid rect."},
    {2522, "BitBlt failed."},
    {2523, "Failed to draw text."},
    {2524, "TextOut failed."},
    {2525, "Failed to select object to DC."},
    {2526, "Failed to unselect object to DC."},
    {2527, "Rectangle failed."},
    {2528, "FillRect failed."},
    // Accelerators, window device contexts, GDI objects, process-wide data, bitmaps, fonts, hooks.
    {4501, "Failed to create accelerator table."},
    {5501, "Could not retrive DC from window handle."},
    {5502, "Could not release DC."},
    {6501, "Could not delete GDI object."},
    {6502, "Could not retrive information about a GDI object."},
    {9501, "Hook already created."},
    {10001, "Error loading image."},
    {10002, "Could not set the bitmap to the internal objects."},
    {10003, "Could not create a new bitmap."},
    {10501, "Failed to create font."},
    {11501, "Hook creation failed."},
    // System information (0x92 is the typographic apostrophe of code page 1252).
    {14501, "Doesn\x92t support Win98SE compare."},
    {14502, "Unknown windows version parameter."},
    {14503, "VerifyVersionInfo API failed."},
    {14504, "SystemParametersInfo API failed."},
    // Pens and rectangles.
    {15501, "Failed to create pen."},
    {15502, "Failed to get stock pen."},
    {15503, "Wrong stock object, can only create pens."},
    {17501, "Failed to offset rect."},
    {17502, "Failed to inflate rect."},
    // Events and waits.
    {19001, "Failed to create event object."},
    {19002, "Failed to close event handle."},
    {19003, "Failed to wait on event handle."},
    {19004, "Failed to signal event."},
    {19005, "Failed to reset event."},
    {19006, "Failed to pulse event."},
    {19501, "Wait failed."},
    // Mutexes and brushes.
    {20001, "Creation of mutex failed."},
    {20002, "You must have a valid name to open a Mutex."},
    {20003, "Open Mutex failed."},
    {20004, "Release of mutex failed."},
    {20501, "Failed to create Brush."},
};

// Reasons for files, the log file and version data, thrown as QFileException. The class that is
// thrown chooses the table, not the number: 6001 gives "Could not create log file." from a
// QFileException, but the not-in-list text from a QGenException, whose nearest entries are 5502
// and 6501. The entries run in pairs across each row, so read them from left to right when looking
// for a free number.
constexpr CodeText kFile[] = {
    {3000, "Couldn't open the file."},      {3001, "Error reading the file."},
    {3002, "Error writing file."},          {3003, "Failed to close file handle."},
    {3004, "Failed to get file size."},     {6001, "Could not create log file."},
    {6002, "Could not write to log file."}, {6003, "Could not create log entry or write to file."},
    {6004, "Could not close log file."},    {21501, "Failed to get version data size."},
    {21502, "Failed to get version data."},
};

// Reasons for internet connections and HTTP requests, thrown as QNetException. That class has no
// constructor with an extra text, so a throw site with more to tell must pass its own description,
// which then replaces the text from this table.
constexpr CodeText kNet[] = {
    {4001, "Can't close internet access object."},
    {4002, "Can't open internet access object."},
    {4003, "Can't close URL."},
    {4004, "Status missmatch. This is a serious error."},
    {4005, "Couldn't get HTTP headers."},
    {4006, "Can't open URL."},
    {4007, "Failed to get connection timeout."},
    {4008, "Failed to get recive timeout."},
    {4009, "Failed to get send timeout."},
    {4010, "Failed to set Internet options."},
    {4011, "Can't open Internet connection."},
    {4012, "Can't close Internet connection."},
    {4013, "Failed to open Http request."},
    {4014, "Failed to send Http request."},
    {4015, "Can't close Http request."},
    {4016, "Couldn't get HTTP body."},
    {18501, "Failed to retrive the IP Address."},
};

// Reasons for windows, controls, menus and dialogs, thrown as QWinException. Two codes can share a
// text: 3509 and 3511 both say "Failed to get window style.", so tell failures apart by code and
// not by description. The numbers have gaps, and a gap gets the not-in-list text: 14005 is
// followed by 14007, so 14006 has no text of its own.
constexpr CodeText kWin[] = {
    {1001, "Unregister of the window class failed"},
    {1002, "Failed to load icons or cursor."},
    {1003, "Failed to register window class."},
    {3501, "GetClientRect failed."},
    {3502, "Failed to create window. CreateWindowEx or CreateMDIWindow returned NULL."},
    {3503, "Window type not supported."},
    {3504, "SetWindowText failed."},
    {3505, "Timer could not be set."},
    {3506, "Destroy window failed."},
    {3507, "GetWindowRect failed."},
    {3508, "Failed to create background brush."},
    {3509, "Failed to get window style."},
    {3510, "Failed to display a messagebox."},
    {3511, "Failed to get window style."},
    {3512, "Failed to set the new window style."},
    {3513, "Failed to update the window after style change."},
    {3514, "ScreenToClient failed."},
    {3515, "Failed to set background color for the window."},
    {3516, "SetWindowPos failed."},
    {3517, "Could not make window transparent."},
    {3518, "Could not kill timer."},
    {3519, "Failed to set focus."},
    {3520, "Failed to Update window."},
    // List views.
    {7501, "Failed to create a drag image."},
    {7502, "Failed to delete item."},
    {7503, "Failed to retrive user defined data from item."},
    {7504, "Failed to insert a new column."},
    {7505, "Failed to insert a new item."},
    {7506, "Failed to set the text of an item."},
    // Deferred positioning.
    {8501, "BeginDeferWindowPos called twice without a call to EndDeferWindowPos."},
    {8502, "BeginDeferWindowPos failed."},
    {8503, "EngDeferWindowPos failed."},
    {8504, "DeferWindowPos failed."},
    // Toolbars and image lists.
    {11001, "Add button failed."},
    {12001, "Failed to create the imagelist."},
    {12002, "Failed to destroy image list."},
    {12003, "Failed to add bitmap to image list."},
    {12004, "Failed to replace Icon."},
    // Dialog items.
    {12501, "Failed to retrive control Id."},
    {12502, "Failed to retrive dialog item."},
    {12503, "Failed to retrive value."},
    {12504, "Failed to set value."},
    // Rebars and status bars.
    {13001, "Failed to insert a new band."},
    {13002, "Init of the rebar failed."},
    {13501, "Failed to set the text of the statusbar part."},
    {13502, "Failed to calculate positions of all statusbar parts."},
    // List boxes.
    {14001, "Error adding string to listbox."},
    {14002, "Error setting item data."},
    {14003, "Error getting item data."},
    {14004, "Error getting text length."},
    {14005, "Error getting text."},
    {14007, "Error retriving number of selected items."},
    {14008, "Could not retrive selections."},
    {14009, "Number of selected items didnt match return value."},
    // Combo boxes.
    {15001, "Error adding string to combobox."},
    {15002, "Error getting text length."},
    {15003, "Error getting text."},
    {15004, "Failed to set list height."},
    {15005, "Failed to set field height."},
    // Edit controls.
    {16001, "Error setting text."},
    {16002, "Failed to retrive the selected text."},
    {16501, "Failed to make control transparent."},
    // Tab pages.
    {17001, "Could not create the new tab page."},
    // Menus.
    {18001, "Could not create menu."},
    {18002, "Could not insert menu item."},
    {18003, "Could not create popup menu."},
    {18004, "Could not set menu to window."},
    {18005, "Could not create menu and failed to destory child in clean up."},
    {18006, "Failed to refresh menu."},
    {18007, "Failed to retrive menu information."},
    {18008, "Key duplicate. Cant insert menu."},
    // Rich edit controls.
    {21001, "Failed to get the selected text."},
    {21002, "Failed to load rich edit DLL."},
    {21003, "Failed to set char format."},
    {21004, "GetNextDlgTabItem failed."},
};

// Kept apart from CodeText because fault codes are unsigned 32-bit values, many with the top bit
// set. An access violation is 0xC0000005, which as a 32-bit int would be -1073741819; comparing as
// DWORD avoids mixing signs.
struct SehName {
  DWORD code;
  const char* name;
};

// The name found here becomes the description of a QSEHException's entry, and so the "Error
// Description" line of its report. The table is searched by exact code, so the order of the
// entries has no effect on the answer.
constexpr SehName kSehNames[] = {
    {EXCEPTION_GUARD_PAGE, "Guard page"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "Datatype Misalignment"},
    {EXCEPTION_BREAKPOINT, "Breakpoint"},
    {EXCEPTION_SINGLE_STEP, "Single step"},
    {EXCEPTION_ACCESS_VIOLATION, "Access Violation"},
    {EXCEPTION_IN_PAGE_ERROR, "In page error"},
    {EXCEPTION_INVALID_HANDLE, "Invalid handle"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "Illegal instruction"},
    {EXCEPTION_NONCONTINUABLE_EXCEPTION, "Noncontinuable exception"},
    {EXCEPTION_INVALID_DISPOSITION, "Invalid disposition"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "Array bounds exceeded"},
    {EXCEPTION_FLT_DENORMAL_OPERAND, "Floatingpoint denormal operand"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "Floatingpoint divide by zero"},
    {EXCEPTION_FLT_INEXACT_RESULT, "Floatingpoint  inexact result"},
    {EXCEPTION_FLT_INVALID_OPERATION, "Floatingpoint  invalid operation"},
    {EXCEPTION_FLT_OVERFLOW, "Floatingpoint overflow"},
    {EXCEPTION_FLT_STACK_CHECK, "Floatingpoint stack check"},
    {EXCEPTION_FLT_UNDERFLOW, "Floatingpoint underflow"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "Integer divide by zero"},
    {EXCEPTION_INT_OVERFLOW, "Integer overflow"},
    {EXCEPTION_PRIV_INSTRUCTION, "Priv instruction"},
    {EXCEPTION_STACK_OVERFLOW, "Stack overflow"},
};

}  // namespace

// Static, and declared again in each subclass with a table, where it hides this one instead of
// overriding it. Constructors can therefore call it while the object is still being built, and the
// compiler picks the table of the class whose constructor is written there.
const char* QGenException::TableText(int code) {
  return Find(kGeneral, code);
}
// The virtual GetErrorText leads here even through a QGenException reference, while a call written
// as QGenException::TableText stays with the general table. For example, 3001 gives "Error reading
// the file." here and the not-in-list text there.
const char* QFileException::TableText(int code) {
  return Find(kFile, code);
}
// Searches the network reasons alone, with no second look in the general table: 4006 gives "Can't
// open URL.", but 1 does not give "Out of memory".
const char* QNetException::TableText(int code) {
  return Find(kNet, code);
}
// Supplies the description when a throw site passes only a number. QListView::InsertItem throws
// 7505, which becomes "Failed to insert a new item." in the exception's first entry.
const char* QWinException::TableText(int code) {
  return Find(kWin, code);
}

// Repeats the search of Find because both the key type and the fallback text differ. The result is
// a literal, never null, and the caller must not free it.
const char* QSEHException::GetCodeName(DWORD code) {
  for (const SehName& entry : kSehNames)
    if (entry.code == code) return entry.name;
  // Code 0, which QSEHException passes when it has no fault record, matches no entry and ends
  // here.
  return "Unknown SEH exception";
}
