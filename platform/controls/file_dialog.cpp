/*
 * Runs the open and save file dialogs behind GetOpenFileNameA and GetSaveFileNameA. Run turns the
 * caller's structure into a request, then takes an answer from the interaction provider or, where
 * there is none and windows can be seen, from a dialog built here. Either answer goes through
 * Check before Commit writes it to the caller's buffers. Paths are UTF-8 when handed to the file
 * system and windows-1252 in the controls and the caller's structure, so they are converted at
 * each crossing. The dialog's state lives in FileDialogState, which Enter and Fill keep in step
 * with the list box.
 */
#include "platform/controls/file_dialog.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/paths.h"
#include "platform/controls/control_types.h"
#include "platform/controls/dialog.h"
#include "platform/controls/interaction.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/paint.h"
#include "platform/gdi/text.h"
#include "platform/window/display_backend.h"
#include "platform/window/message.h"
#include "platform/window/window.h"

namespace {

// Kept per thread, so a failure on one thread does not show up in CommDlgExtendedError on another.
thread_local DWORD last_error = 0;

// Run turns down a request with one of these flags before anything is shown, instead of ignoring
// the flag.
constexpr DWORD kUnsupported =
    OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_ENABLETEMPLATEHANDLE | OFN_ALLOWMULTISELECT;

// Returns FALSE so that a caller can record the code and leave in one statement.
BOOL Fail(DWORD error) {
  last_error = error;
  return FALSE;
}

// Splits a filter list of alternating null-terminated strings, closed by an empty one.
// "Text\0*.txt\0\0" gives one pair, ("Text", "*.txt"); a null list gives none.
std::vector<std::pair<std::string, std::string>> Filters(LPCSTR list) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!list) return pairs;
  while (*list) {
    std::string description = list;
    // Steps over the string and its terminator, to the patterns or to the empty string that closes
    // the list.
    list += description.size() + 1;
    if (!*list) {  // a description without patterns ends the list
      pairs.emplace_back(std::move(description), std::string());
      break;
    }
    std::string patterns = list;
    list += patterns.size() + 1;
    pairs.emplace_back(std::move(description), std::move(patterns));
  }
  return pairs;
}

// stat follows symbolic links, so a link to a folder counts as a folder and a dangling link as
// neither folder nor file.
bool IsFolder(const std::string& native) {
  struct stat info {};
  return ::stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}
// Whatever exists and is not a folder passes, devices and pipes included.
bool IsFile(const std::string& native) {
  struct stat info {};
  return ::stat(native.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and "a" gives ".". The slash is the
// same byte in UTF-8 and windows-1252, so both kinds of path can be passed.
std::string ParentOf(const std::string& path) {
  auto cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

void Refuse(const char* why, const std::string& path) {
  std::fprintf(stderr, "file dialog: answer refused (%s): %s\n", why, path.c_str());
}

// A chosen path, checked and ready for the caller's structure.
struct Checked {
  std::string path;  // windows-1252
  // This and `dot` are byte offsets into the windows-1252 `path`. They would not fit the UTF-8
  // form, where an accented letter takes two bytes instead of one.
  size_t name_at = 0;
  size_t dot = std::string::npos;
};

// The checks every chosen path passes, whoever chose it: 0 and `out` when it is good, else the
// FNERR_* code and `why`.
DWORD Check(const OPENFILENAMEA* ofn, bool save, const std::string& folder, std::string native,
            Checked* out, std::string* why) {
  // A relative answer is taken from `folder`, which arrives in windows-1252 while `native` is
  // UTF-8, hence the conversion before joining.
  if (!native.empty() && native.front() != '/' && !folder.empty()) {
    native = platform::JoinPath(platform::Cp1252ToUtf8(folder), native);
  }
  std::string path = platform::Utf8ToCp1252(native);
  // The round trip finds characters that windows-1252 lacks: they do not convert back to
  // themselves, and the caller would receive the name of a different file.
  if (native.empty() || platform::Cp1252ToUtf8(path) != native) {
    *why = "not a windows-1252 name";
    return FNERR_INVALIDFILENAME;
  }
  size_t name_at = path.find_last_of('/');
  name_at = name_at == std::string::npos ? 0 : name_at + 1;
  // A path that ends in a slash, such as "/tmp/", leaves nothing after name_at.
  if (name_at == path.size()) {
    *why = "no file name";
    return FNERR_INVALIDFILENAME;
  }
  // The first search starts at the name, so a dot in a folder does not count: "/a.b/c" has no
  // extension. Once the name is known to hold a dot, the last one in the whole path must be in the
  // name: "/a.b/c.tar.gz" gives the dot before "gz".
  size_t dot =
      path.find('.', name_at) == std::string::npos ? std::string::npos : path.find_last_of('.');
  // Saving "/a/report" with the default extension "txt" gives "/a/report.txt". This comes before
  // the existence and length checks so that they see the final path, and `native` is rebuilt to
  // match.
  if (save && dot == std::string::npos && ofn->lpstrDefExt && *ofn->lpstrDefExt) {
    path += '.';
    dot = path.size() - 1;
    path += ofn->lpstrDefExt;
    native = platform::Cp1252ToUtf8(path);
  }
  if ((ofn->Flags & OFN_FILEMUSTEXIST) && !IsFile(native)) {
    *why = "file must exist";
    return FNERR_INVALIDFILENAME;
  }
  if ((ofn->Flags & OFN_PATHMUSTEXIST) && !IsFolder(ParentOf(native))) {
    *why = "folder must exist";
    return FNERR_INVALIDFILENAME;
  }
  // Filled in before the length check because Run reads the path's size from it to report how
  // large a buffer is needed.
  out->path = path;
  out->name_at = name_at;
  out->dot = dot;
  const size_t needed = path.size() + 1;
  // The terminator is counted in. The second bound keeps the offsets that Commit stores within a
  // 16-bit WORD.
  if (needed > ofn->nMaxFile || needed > 0xFFFF) {
    *why = "too long for the caller's buffer";
    return FNERR_BUFFERTOOSMALL;
  }
  return 0;
}

// Needs a path that passed Check, since the copy into lpstrFile relies on the length test made
// there.
void Commit(LPOPENFILENAMEA ofn, const Checked& c) {
  std::memcpy(ofn->lpstrFile, c.path.c_str(), c.path.size() + 1);
  ofn->nFileOffset = static_cast<WORD>(c.name_at);
  // For "/a/b.txt" the name offset is 3 and the extension offset 5, just past the dot. Without a
  // dot the extension offset is that of the terminator, so it reads as an empty string.
  ofn->nFileExtension = static_cast<WORD>(c.dot == std::string::npos ? c.path.size() : c.dot + 1);
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
    std::string title = c.path.substr(c.name_at);
    // A title that does not fit with its terminator is left empty, not cut short, and the call
    // still succeeds.
    if (title.size() < ofn->nMaxFileTitle) {
      std::memcpy(ofn->lpstrFileTitle, title.c_str(), title.size() + 1);
    } else {
      ofn->lpstrFileTitle[0] = '\0';
    }
  }
}

// ---- The dialog a person uses ------------------------------------------------------------------

enum : int {
  kFolderEdit = 1001,
  kEntries = 1002,
  kNameEdit = 1003,
  kTypes = 1004,
  kStatus = 1005,
};

// kUnusable covers folders as well as files whose names do not survive the conversion to
// windows-1252.
enum class Kind { kParent, kFolder, kFile, kUnusable };

struct Entry {
  std::string shown;   // windows-1252 ('?' for what it lacks)
  std::string native;  // the name on disk
  Kind kind;
};

// The pointers are borrowed, so what they point to must outlive the dialog. The order of the
// fields matters: both places that create a state initialise them by position.
struct FileDialogState {
  LPOPENFILENAMEA ofn;
  bool save;
  const platform::FileDialogRequest* request;
  std::string folder;  // native (UTF-8), absolute
  std::vector<Entry> entries;
  Checked chosen;
};

std::string Lower(std::string s) {
  // Goes through unsigned char because tolower is undefined for negative values other than EOF,
  // which bytes above 127 would be where char is signed.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Tries the patterns between semicolons one by one, ignoring case and leading spaces. "*.txt;
// *.log" is tried as "*.txt", then "*.log". An empty list lets every name through.
bool Matches(const std::string& name, const std::string& patterns) {
  if (patterns.empty()) return true;
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(';', start);
    if (end == std::string::npos) end = patterns.size();
    std::string pattern = patterns.substr(start, end - start);
    while (!pattern.empty() && pattern.front() == ' ') pattern.erase(0, 1);
    // Handled apart from fnmatch, which would demand a real dot for "*.*" and so hide a name such
    // as "Makefile".
    if (pattern == "*.*" || pattern == "*") return true;
    if (!pattern.empty() && fnmatch(Lower(pattern).c_str(), Lower(name).c_str(), 0) == 0)
      return true;
    start = end + 1;
  }
  return false;
}

std::string CurrentPatterns(HWND dialog, const FileDialogState& st) {
  const LRESULT sel = SendDlgItemMessageA(dialog, kTypes, CB_GETCURSEL, 0, 0);
  const auto& filters = st.request->filters;
  // With no selection CB_GETCURSEL gives a negative value; the empty result then makes Matches
  // accept every file.
  if (sel < 0 || static_cast<size_t>(sel) >= filters.size()) return std::string();
  return filters[static_cast<size_t>(sel)].second;
}

void SetStatus(HWND dialog, const std::string& text) {
  SetDlgItemTextA(dialog, kStatus, text.c_str());
}

// Lists the folder: "..", its folders, then the files the filter matches. Names the caller's
// windows-1252 buffer cannot hold are listed greyed and cannot be chosen.
void Fill(HWND dialog, FileDialogState& st) {
  // Pointers obtained from Selected are invalid from here on.
  st.entries.clear();
  SetDlgItemTextA(dialog, kFolderEdit, platform::Utf8ToCp1252(st.folder).c_str());
  // Cleared before the folder is opened, so that a failure message set below stays visible.
  SetStatus(dialog, "");
  if (st.folder != "/") st.entries.push_back({"..", "..", Kind::kParent});
  std::vector<Entry> folders, files;
  const std::string patterns = CurrentPatterns(dialog, st);
  if (DIR* dir = ::opendir(st.folder.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const bool folder = IsFolder(platform::JoinPath(st.folder, name));
      // The filter applies to files alone; folders stay listed so that the person can move through
      // them.
      if (!folder && !Matches(name, patterns)) continue;
      const std::string shown = platform::Utf8ToCp1252(name);
      const bool usable = platform::Cp1252ToUtf8(shown) == name;
      Entry entry{shown, name, usable ? (folder ? Kind::kFolder : Kind::kFile) : Kind::kUnusable};
      (folder ? folders : files).push_back(entry);
    }
    ::closedir(dir);
  } else {
    SetStatus(dialog, "This folder cannot be read.");
  }
  auto by_name = [](const Entry& a, const Entry& b) { return Lower(a.shown) < Lower(b.shown); };
  std::sort(folders.begin(), folders.end(), by_name);
  std::sort(files.begin(), files.end(), by_name);
  for (auto& f : folders) {
    // The slash is added after sorting, so it has no part in the order. An unusable folder gets
    // none.
    if (f.kind == Kind::kFolder) f.shown += "/";
    st.entries.push_back(f);
  }
  for (auto& f : files) st.entries.push_back(f);
  HWND list = GetDlgItem(dialog, kEntries);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  for (size_t i = 0; i < st.entries.size(); ++i) {
    const LRESULT at =
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(st.entries[i].shown.c_str()));
    // Each row carries its index in st.entries, which is how Selected and DrawEntry get back from
    // a row to its entry.
    SendMessageA(list, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
  }
}

// Moves the dialog to a folder given as "..", an absolute path or a name below the current one.
// When the target is not a folder it returns false and leaves state and list alone, which lets
// Accept use it to test whether typed text names a folder.
bool Enter(HWND dialog, FileDialogState& st, const std::string& native) {
  // The copy matters: callers pass a name held in st.entries, which Fill clears.
  std::string target = native;
  if (target == "..") {
    target = ParentOf(st.folder);
  } else if (target.empty() || target.front() != '/') {
    target = platform::JoinPath(st.folder, target);
  }
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  if (!IsFolder(target)) return false;
  char resolved[PATH_MAX];
  // Resolves links and inner ".." parts, so that a later ".." can be handled by cutting the text.
  // If it fails, the unresolved path is kept.
  if (::realpath(target.c_str(), resolved)) target = resolved;
  st.folder = target;
  Fill(dialog, st);
  return true;
}

// Null when no row is selected or its index is out of range. The result points into st.entries and
// lasts until the next Fill.
const Entry* Selected(HWND dialog, const FileDialogState& st) {
  const LRESULT sel = SendDlgItemMessageA(dialog, kEntries, LB_GETCURSEL, 0, 0);
  if (sel < 0) return nullptr;
  const LRESULT index =
      SendDlgItemMessageA(dialog, kEntries, LB_GETITEMDATA, static_cast<WPARAM>(sel), 0);
  if (index < 0 || static_cast<size_t>(index) >= st.entries.size()) return nullptr;
  return &st.entries[static_cast<size_t>(index)];
}

// The person's choice: a folder is entered, a file name checked as any answer is; a refused one
// keeps the dialog open with the reason.
void Accept(HWND dialog, FileDialogState& st) {
  // The same IDOK command comes from the Enter key and from the button, so the focus decides which
  // control is meant.
  HWND focus = GetFocus();
  if (focus == GetDlgItem(dialog, kFolderEdit)) {
    char text[1024] = {};
    GetDlgItemTextA(dialog, kFolderEdit, text, sizeof text);
    if (!Enter(dialog, st, platform::Cp1252ToUtf8(text)))
      SetStatus(dialog, "There is no such folder.");
    return;
  }
  // A usable file falls through to the name box, which LBN_SELCHANGE has already filled with it.
  if (focus == GetDlgItem(dialog, kEntries)) {
    if (const Entry* e = Selected(dialog, st)) {
      if (e->kind == Kind::kParent || e->kind == Kind::kFolder) {
        Enter(dialog, st, e->native);
        return;
      }
      if (e->kind == Kind::kUnusable) {
        SetStatus(dialog, "This name cannot be used here.");
        return;
      }
    }
  }
  char text[1024] = {};
  GetDlgItemTextA(dialog, kNameEdit, text, sizeof text);
  const std::string typed = platform::Cp1252ToUtf8(text);
  if (typed.empty()) return;
  // Typing a folder's name opens it; the box is then emptied so that the text is not taken as a
  // file name next time.
  if (Enter(dialog, st, typed)) {
    SetDlgItemTextA(dialog, kNameEdit, "");
    return;
  }
  std::string why;
  const std::string folder = platform::Utf8ToCp1252(st.folder);
  const DWORD error = Check(st.ofn, st.save, folder, typed, &st.chosen, &why);
  if (error) {
    Refuse(why.c_str(), typed);
    // The messages are picked by comparing the reason's text, so these strings must stay identical
    // to those set in Check.
    SetStatus(dialog, error == FNERR_BUFFERTOOSMALL
                          ? "This path is too long."
                          : (why == "file must exist"     ? "There is no such file."
                             : why == "folder must exist" ? "There is no such folder."
                                                          : "This name cannot be used here."));
    return;
  }
  EndDialog(dialog, IDOK);
}

HWND Child(HWND dialog, const char* cls, const char* text, DWORD style, int id, int x, int y, int w,
           int h, DWORD ex_style = 0) {
  HWND c = CreateWindowExA(ex_style, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, dialog,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  // A new control does not take over its parent's font by itself, so the dialog's is passed on.
  SendMessageA(c, WM_SETFONT, SendMessageA(dialog, WM_GETFONT, 0, 0), FALSE);
  return c;
}

// Creation order sets the tab order, and also ties each label's mnemonic to the control created
// right after it: Alt+N reaches the name box. The filters must be added and selected before the
// folder is entered, because Fill reads the selection.
void Build(HWND dialog, FileDialogState& st) {
  const int w = 460;
  Child(dialog, "Static", "Folder:", 0, -1, 11, 14, 70, 16);
  Child(dialog, "Edit", "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, kFolderEdit, 85, 11,
        w - 85 - 11, 21, WS_EX_CLIENTEDGE);
  Child(dialog, "ListBox", "",
        WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS |
            LBS_NOINTEGRALHEIGHT,
        kEntries, 11, 40, w - 22, 200, WS_EX_CLIENTEDGE);
  Child(dialog, "Static", "", SS_NOPREFIX, kStatus, 11, 245, w - 22, 16);
  Child(dialog, "Static", "File &name:", 0, -1, 11, 271, 70, 16);
  HWND name =
      Child(dialog, "Edit", st.request->file.c_str(), WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
            kNameEdit, 85, 268, w - 85 - 100, 21, WS_EX_CLIENTEDGE);
  Child(dialog, "Button", st.save ? "&Save" : "&Open", WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK,
        w - 11 - 80, 267, 80, 23);
  Child(dialog, "Static", "Files of &type:", 0, -1, 11, 300, 72, 16);
  HWND types = Child(dialog, "ComboBox", "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, kTypes, 85,
                     297, w - 85 - 100, 150);
  Child(dialog, "Button", "Cancel", WS_TABSTOP, IDCANCEL, w - 11 - 80, 296, 80, 23);
  for (const auto& [description, patterns] : st.request->filters)
    SendMessageA(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(description.c_str()));
  // filter_index counts from 1. With two filters, 2 selects the second, while 0 or 3 falls back to
  // the first.
  int index = st.request->filter_index > 0 ? st.request->filter_index - 1 : 0;
  if (index >= static_cast<int>(st.request->filters.size())) index = 0;
  SendMessageA(types, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SetWindowTextA(dialog, st.request->title.c_str());
  // Centred on the owner, else on the work area.
  const int h = 330;
  RECT around = platform::wm::WorkArea();
  HWND owner = GetWindow(dialog, GW_OWNER);
  if (owner && IsWindowVisible(owner)) GetWindowRect(owner, &around);
  const RECT work = platform::wm::WorkArea();
  // An owner spanning 100 to 900 gives (100 + 900 - 460) / 2 = 270. The inner max keeps the upper
  // bound from dropping below the lower one when the work area is narrower than the dialog, which
  // std::clamp requires; the left edge then stays in view.
  const int left = std::clamp<int>((around.left + around.right - w) / 2, work.left,
                                   std::max<int>(work.left, work.right - w));
  const int top = std::clamp<int>((around.top + around.bottom - h) / 2, work.top,
                                  std::max<int>(work.top, work.bottom - h));
  SetWindowPos(dialog, nullptr, left, top, w, h, SWP_NOZORDER);
  std::string start = platform::Cp1252ToUtf8(st.request->folder);
  if (start.empty() || !IsFolder(start)) {
    char cwd[PATH_MAX];
    start = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
  }
  // Gives Fill a folder to list if Enter refuses the starting one.
  st.folder = "/";
  if (!Enter(dialog, st, start)) Fill(dialog, st);
  SetFocus(name);
}

void DrawEntry(const DRAWITEMSTRUCT* dis, const FileDialogState& st) {
  if (dis->itemData >= st.entries.size()) return;
  const Entry& e = st.entries[dis->itemData];
  RECT r = dis->rcItem;
  const bool selected = dis->itemState & ODS_SELECTED;
  FillRect(dis->hDC, &r, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  SetBkMode(dis->hDC, TRANSPARENT);
  // The grey of an unusable name wins over the highlight colour, so it still looks unavailable
  // when selected.
  const COLORREF ink = e.kind == Kind::kUnusable ? GetSysColor(COLOR_GRAYTEXT)
                       : selected                ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                                 : GetSysColor(COLOR_WINDOWTEXT);
  SetTextColor(dis->hDC, ink);
  RECT text = r;
  text.left += 4;
  DrawTextA(dis->hDC, e.shown.c_str(), static_cast<int>(e.shown.size()), &text,
            DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  if (dis->itemState & ODS_FOCUS) DrawFocusRect(dis->hDC, &r);
}

// Finds the state through a per-thread list of open dialogs, added to on WM_INITDIALOG and removed
// from on WM_DESTROY. Several dialogs can thus be open on one thread, and messages outside that
// span find no state.
INT_PTR FileDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  static thread_local std::vector<std::pair<HWND, FileDialogState*>> open;
  FileDialogState* st = nullptr;
  for (auto& [h, s] : open)
    if (h == dialog) st = s;
  switch (msg) {
    case WM_INITDIALOG:
      st = reinterpret_cast<FileDialogState*>(lparam);
      open.emplace_back(dialog, st);
      Build(dialog, *st);
      // FALSE stops the dialog manager from moving the focus that Build has put in the name box.
      return FALSE;
    case WM_DRAWITEM:
      if (st && wparam == kEntries) DrawEntry(reinterpret_cast<DRAWITEMSTRUCT*>(lparam), *st);
      return TRUE;
    case WM_COMMAND: {
      if (!st) return FALSE;
      const int id = LOWORD(wparam), code = HIWORD(wparam);
      if (id == IDOK) {
        Accept(dialog, *st);
      } else if (id == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
      } else if (id == kTypes && code == CBN_SELCHANGE) {
        // Lists the same folder again under the newly chosen filter.
        Fill(dialog, *st);
      } else if (id == kEntries && code == LBN_SELCHANGE) {
        const Entry* e = Selected(dialog, *st);
        if (e && e->kind == Kind::kFile) SetDlgItemTextA(dialog, kNameEdit, e->shown.c_str());
      } else if (id == kEntries && code == LBN_DBLCLK) {
        if (const Entry* e = Selected(dialog, *st)) {
          if (e->kind == Kind::kParent || e->kind == Kind::kFolder) {
            Enter(dialog, *st, e->native);
          } else if (e->kind == Kind::kFile) {
            SetDlgItemTextA(dialog, kNameEdit, e->shown.c_str());
            // Moves the focus first so that Accept takes the name box as its source.
            SetFocus(GetDlgItem(dialog, kNameEdit));
            Accept(dialog, *st);
          } else {
            SetStatus(dialog, "This name cannot be used here.");
          }
        }
      }
      return TRUE;
    }
    case WM_DESTROY:
      open.erase(std::remove_if(open.begin(), open.end(),
                                [&](const auto& e) { return e.first == dialog; }),
                 open.end());
      return FALSE;
  }
  return FALSE;
}

// Builds an in-memory dialog template without controls, since Build creates them. The 10 by 10
// size is provisional, as Build sets the real one in pixels. DS_SETFONT is what makes the point
// size and the face name at the end part of the layout; text in a template is stored as 16-bit
// units.
std::vector<WORD> EmptyTemplate() {
  std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  const DLGTEMPLATE head{
      WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 0, 10, 10};
  std::memcpy(words.data(), &head, sizeof head);
  words.insert(words.end(), {0, 0, 0, 8});  // no menu, the dialog class, no title, 8 points
  for (const char* c = "MS Shell Dlg"; *c; ++c) words.push_back(static_cast<WORD>(*c));
  words.push_back(0);
  return words;
}

bool ShowFileDialog(LPOPENFILENAMEA ofn, bool save, const platform::FileDialogRequest& request,
                    Checked* chosen) {
  // Can live on the stack because the modal call below returns after the dialog has ended.
  FileDialogState st{ofn, save, &request, {}, {}, {}};
  const std::vector<WORD> words = EmptyTemplate();
  const INT_PTR answer =
      DialogBoxIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(words.data()),
                              request.owner, &FileDialogProc, reinterpret_cast<LPARAM>(&st));
  // `chosen` is left untouched on cancel or when the dialog could not be created.
  if (answer != IDOK) return false;
  *chosen = st.chosen;
  return true;
}

BOOL Run(LPOPENFILENAMEA ofn, bool save) {
  // Reset first, so that after FALSE a zero code tells a cancelled dialog from a failed one.
  last_error = 0;
  if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEA)) return Fail(CDERR_STRUCTSIZE);
  if ((ofn->Flags & kUnsupported) != 0 || !ofn->lpstrFile || ofn->nMaxFile == 0) {
    std::fprintf(stderr, "file dialog: unsupported request (flags 0x%x)\n",
                 static_cast<unsigned>(ofn->Flags));
    return Fail(CDERR_INITIALIZATION);
  }
  platform::FileDialogRequest request;
  request.owner = ofn->hwndOwner;
  request.save = save;
  request.title = ofn->lpstrTitle ? ofn->lpstrTitle : (save ? "Save As" : "Open");
  request.filters = Filters(ofn->lpstrFilter);
  request.filter_index = static_cast<int>(ofn->nFilterIndex);
  request.flags = ofn->Flags;
  // strnlen keeps the read within nMaxFile even if the caller's buffer has no terminator.
  request.file = std::string(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
  std::string folder = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "";
  // A caller may pass a file as the initial folder; "/a/b.txt" then starts in "/a".
  if (!folder.empty() && IsFile(platform::Cp1252ToUtf8(folder))) folder = ParentOf(folder);
  request.folder = folder;

  platform::InteractionProvider* provider = platform::GetInteractionProvider();
  if (!provider) {
    // With a display a person chooses; the dialog checks each choice as below.
    if (platform::wm::DisplayShowsWindows()) {
      Checked chosen;
      if (!ShowFileDialog(ofn, save, request, &chosen)) return FALSE;
      Commit(ofn, chosen);
      return TRUE;
    }
    std::fprintf(stderr, "file dialog \"%s\": nobody to answer, cancelled\n",
                 platform::Cp1252ToUtf8(request.title).c_str());
    return FALSE;
  }
  std::optional<std::string> answer = provider->AnswerFileDialog(request);
  if (!answer) return FALSE;

  Checked checked;
  std::string why;
  const DWORD error = Check(ofn, save, folder, *answer, &checked, &why);
  if (error == FNERR_BUFFERTOOSMALL) {
    if (ofn->nMaxFile >= 2) {
      // The caller learns the needed size from the first two bytes of its buffer: a 300-byte path
      // stores 301, terminator included. Larger sizes are capped at 65535, and a one-byte buffer
      // is left alone.
      const WORD size = static_cast<WORD>(std::min<size_t>(checked.path.size() + 1, 0xFFFF));
      std::memcpy(ofn->lpstrFile, &size, sizeof(size));
    }
    return Fail(FNERR_BUFFERTOOSMALL);
  }
  if (error) {
    // Check worked on its own copy, so the full path is put together again for the message.
    std::string native = *answer;
    if (!native.empty() && native.front() != '/' && !folder.empty())
      native = platform::JoinPath(platform::Cp1252ToUtf8(folder), native);
    Refuse(why.c_str(), native);
    return Fail(error);
  }
  Commit(ofn, checked);
  return TRUE;
}

}  // namespace

namespace platform {

// Creates the dialog modeless and returns its window at once, without waiting for an answer.
HWND ShowFileDialogForRender(const std::string& folder, bool save) {
  // These are static because the window keeps pointers to them after the return. A further call on
  // the same thread overwrites them, so one such dialog at a time can be in use per thread.
  static thread_local char file[260];
  static thread_local OPENFILENAMEA ofn;
  static thread_local FileDialogRequest request;
  static thread_local FileDialogState st;
  file[0] = '\0';
  ofn = OPENFILENAMEA{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  request = FileDialogRequest{};
  request.save = save;
  request.title = save ? "Save As" : "Open";
  request.filters = {{"Text files (*.txt)", "*.txt"}, {"All files (*.*)", "*.*"}};
  request.filter_index = 1;
  request.folder = Utf8ToCp1252(folder);
  st = FileDialogState{&ofn, save, &request, {}, {}, {}};
  const std::vector<WORD> words = EmptyTemplate();
  return CreateDialogIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(words.data()),
                                    nullptr, &FileDialogProc, reinterpret_cast<LPARAM>(&st));
}

}  // namespace platform

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) {
  // With `save` false, Check does not add the default extension to a name without one.
  return Run(ofn, false);
}
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn) {
  return Run(ofn, true);
}
DWORD CommDlgExtendedError() {
  return last_error;
}
