// The composer's recipient fields (To, Cc, Bcc): rich edits in which the user types or pastes
// recipients separated by ';' (',' counts as ';'). CAutoCompleteEdit shows entries that are
// keywords (texts the composer resolved) as links and the others in red, rewrites every
// separator as "; ", treats a resolved entry as one unit for the caret, selection and deletion,
// offers matching keywords in a popup list while the user types (CAutoCompleteList), and asks its
// parent window, the composer, to resolve, show or forget entries through the WM_RECIPIENT_*
// messages. CAutoCompleteHistory is the per-user list of validated texts in "autocomplete.dat".
//
// Keys reach the field first in every loop: through its PreTranslateMessage where the loop walks
// (so Esc and Ctrl+X are the field's before any accelerator table sees them), else through its
// window procedure. Fields and lists belong to whoever creates them (a composer view, the address
// book's viewer) and live on that window thread. The history is a plain value of that thread;
// several processes may save the same file (each save merges under the file's lock).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/shared/controls/CRichEditCtrlEx.h"
#include "platform/framework/afx_collections.h"

// Messages between a field and its parent; wParam is the field's control id where it is given.
#define WM_RECIPIENT_DETAILS 0x5D0     // sent: lParam the entry text (double click on a link)
#define WM_RECIPIENT_VALIDATE 0x5D1    // sent: lParam the entry text; > 0 when now a keyword
#define WM_RECIPIENT_DELKEYWORD 0x5D2  // sent: lParam the suggestion; > 0 when it was removed
#define WM_RECIPIENT_CHANGED 0x5D3     // posted: wParam the id, or 0 after formatting
#define WM_RECIPIENT_REFORMAT 0x5D4    // posted to the field itself after a paste or cut
#define WM_RECIPIENT_KILLFOCUS 0x5D5   // sent: the focus went to another window

class CAutoCompleteEdit;

// The popup of matching keywords: a sorted list box without a caption, shown without taking the
// activation. Keys other than Up and Down go back to the field; a click accepts the row. The list
// box keeps only the count of its rows and draws (and is asked for the text of) the ones it
// needs: a keystroke that matches hundreds of keywords pays only for the few rows that show.
class CAutoCompleteList : public CListBox {
 public:
  CAutoCompleteList() = default;
  ~CAutoCompleteList() override = default;

  BOOL Create(CAutoCompleteEdit* owner, CWnd* parent);
  // Fills the list with the texts, sizes it to the widest (at most 7 rows high, then with a
  // scroll bar) at the screen point, keeps it inside the parent's right edge, selects the first
  // row and shows it.
  void Show(const CStringArray& texts, CPoint point);
  // As Show, for texts already in the order the list box sorts them (the field keeps its
  // keywords' order): the rows are the same, without the list box sorting each one in.
  void ShowSorted(std::vector<CString> texts, CPoint point);
  void Hide() { ShowWindow(SW_HIDE); }

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  BOOL OnChildNotify(UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) override;

 private:
  // True when the key or character went back to the field.
  bool PassOn(const MSG& msg);
  // A row as the list box draws its own: the text after a small margin, highlighted when
  // selected, with the focus frame.
  void DrawRow(const DRAWITEMSTRUCT& draw) const;

  static constexpr size_t kMaxCachedWidths = 100000;
  void Fill(std::vector<CString> texts, CPoint point, bool sorted);
  // The width of the widest row in the list's font.
  int WidestRow();

  CAutoCompleteEdit* m_pOwner = nullptr;
  std::vector<CString> m_rows;     // the texts of the rows, in their order
  HGDIOBJ m_hWidthFont = nullptr;  // the font the widths were measured in
  // Looked up by the row's own characters, without a copy.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, int, TextHash, std::equal_to<>> m_widths;  // measured in it
  std::optional<std::array<int, 256>> m_charWidths;  // each character's; -1: control
  int WidthBound(const CString& text) const;
};

class CAutoCompleteEdit : public CRichEditCtrlEx {
 public:
  CAutoCompleteEdit();
  ~CAutoCompleteEdit() override;

  // Keywords are compared ignoring case (windows-1252); an empty or blank text is never one.
  void AddKeyword(const CString& text);
  void AddKeyword(CString&& text);  // takes the text over
  void RemoveKeyword(const CString& text);
  BOOL IsKeyword(const CString& text) const;
  int GetKeywordCount() const { return static_cast<int>(m_keywords.size()); }

  // The field's entries, trimmed, without empty ones: keywords (or all with `all`) to the end of
  // `resolved`, the others to the end of `unresolved`.
  void SplitRecipients(CStringArray& resolved, CStringArray& unresolved, BOOL all) const;
  // Appends a recipient the composer resolved elsewhere and formats it.
  void AppendText(const CString& text);
  // Formats every entry (hides the list first).
  void FormatEntries();
  // As FormatEntries, unless the focus is on the field or its list.
  void NormalizeEntries();

  // Formats the entry before the selection end and writes its separator (see the .cpp).
  void FormatEntryAtCaret();
  // Offers the keywords matching the text typed since the last separator (with `ch` about to be
  // inserted, when given); hides the list when none match.
  void UpdateSuggestions(UINT ch = 0);
  // The keywords starting with the prefix (ignoring case), in keyword order; their count.
  int GetMatches(const CString& prefix, CStringArray& matches) const;
  // Replaces the entry at the caret by the selected suggestion and formats it.
  void AcceptSuggestion();
  // Left (< 0) or right (> 0) by whole resolved entries; true (the caret moved).
  bool MoveCaretByEntry(int direction);
  // Backspace right behind a separator: a resolved entry goes with its separator; true then.
  bool DeleteEntryBeforeCaret();
  // Widens the selection (or the caret) to whole resolved entries.
  void SelectWholeEntries();
  void SelectEntryAtCaret();

  CAutoCompleteList& GetSuggestionList() { return m_list; }
  BOOL IsSuggestionListShown() const;

  BOOL PreTranslateMessage(MSG* msg) override;

 protected:
  void PreSubclassWindow() override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  struct Bounds {
    long start = 0;
    long end = 0;
  };
  CString Text() const;
  Bounds RawBounds(long pos) const;
  // Raw bounds with blanks dropped at the start and white space at the end; the entry's text.
  Bounds TrimmedBounds(long pos, CString* text = nullptr) const;
  bool IsResolvedAt(long pos, Bounds* trimmed = nullptr) const;
  void SetTypingFormatPlain();
  void FormatRange(long start, long end, bool resolved);
  void HideList();
  int FieldId() const { return GetDlgCtrlID(); }
  void NotifyChanged(WPARAM id);
  // The key handling of the table in the .cpp; true when the key is consumed.
  bool OnFieldKeyDown(UINT vk);
  // A typed character; true when consumed.
  bool OnFieldChar(UINT ch);
  void OnFieldKillFocus(HWND next);

  CAutoCompleteList m_list;
  char m_chSeparator = ';';
  char m_chAltSeparator = ',';
  // The indexes of the keywords starting with the prefix (ignoring case), in keyword order.
  std::vector<int> MatchIndexes(const CString& prefix) const;
  // Puts the keywords' positions in the list box's sort order into m_rank when they changed.
  void RankKeywords() const;

  // The keyword equal to the text ignoring case (-1: none); `free_slot` gets the slot where the
  // search ended on a miss.
  int FindKeyword(std::string_view text) const {
    return FindKeyword(text, LowerHashOf(text), nullptr);
  }
  int FindKeyword(std::string_view text, std::uint32_t hash, size_t* free_slot) const;
  static std::uint32_t LowerHashOf(std::string_view text);
  void AddKeywordText(std::string_view text);
  void IndexKeyword(size_t at);
  void RebuildKeywordIndex();
  std::string_view Keyword(size_t at) const {
    return {m_keywords[at].chars, m_keywords[at].length};
  }
  // Copies the characters into the keywords' text blocks; where the copy is.
  const char* StoreText(std::string_view text);

  // A field takes thousands of keywords at open. Their characters go one after another into
  // blocks of text and each keyword is a small record of where its characters are, so adding
  // one allocates nothing of its own, nothing is copied as the keywords grow, and no block is
  // so large that the allocator maps it afresh (and its pages are faulted in) at every field.
  struct KeywordPlace {
    const char* chars = nullptr;
    std::uint32_t length = 0;
    std::uint32_t hash = 0;  // of its lower case
  };
  static constexpr size_t kTextBlock = 16 * 1024 - 64;
  std::vector<std::unique_ptr<char[]>> m_textBlocks;
  char* m_textFree = nullptr;  // the unused end of the newest block
  size_t m_textLeft = 0;
  size_t m_textUsed = 0;                // characters of keywords in the blocks, removed ones too
  size_t m_removedText = 0;             // characters of removed keywords still in the blocks
  std::deque<KeywordPlace> m_keywords;  // in keyword order
  // The keywords by the hash of their lower case (never 0), in one flat table (open addressing,
  // at most 70 % full) of two columns: the slots' hashes (0 when free) and the keywords'
  // positions. A search reads the hashes only, and a keyword's record only when its hash is the
  // one searched for; no node per keyword.
  std::vector<std::uint32_t> m_slotHashes;
  std::vector<std::uint32_t> m_slotKeywords;
  mutable std::vector<int> m_rank;  // per keyword: its place in the list box's order
  mutable bool m_rankStale = true;
  // A key-down the pre-translation saw and left for the window (its wParam and lParam), so the
  // window procedure does not act on it twice.
  bool m_pretranslated = false;
  WPARAM m_pretranslatedKey = 0;
  LPARAM m_pretranslatedData = 0;
  // The character a consumed key-down would still bring (the loop translated it already).
  UINT m_swallowChar = 0;
};

// The recipient history: texts in the order they were first validated, no two equal ignoring
// case, none empty. Loaded at construction, saved at destruction; a save merges with what other
// processes saved meanwhile.
class CAutoCompleteHistory : public CStringArray {
 public:
  explicit CAutoCompleteHistory(const CString& path);
  ~CAutoCompleteHistory() override;

  // Appends the text unless it is empty, blank or already there (ignoring case).
  void Add(const CString& text);
  // Loads (FALSE) or saves (TRUE) the file. Loading: a missing file leaves the history empty; a
  // damaged one keeps the entries read and is logged. Saving: under the file's lock, the file's
  // entries in their order, then this history's missing ones, written atomically; a damaged file
  // is set aside first. A failed save leaves the old file whole and is logged.
  void Persist(BOOL store);
  const CString& GetPath() const { return m_strPath; }

 private:
  void Rebuild(std::vector<CString> entries);

  CString m_strPath;
  std::unordered_set<std::string> m_index;  // lower-cased entries
};
