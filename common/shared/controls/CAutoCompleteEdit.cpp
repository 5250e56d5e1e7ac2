#include "common/shared/controls/CAutoCompleteEdit.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

#include "platform/base/codepage.h"
#include "platform/base/text_order.h"
#include "platform/window/input.h"

namespace {

bool IsSeparator(char c) {
  return c == ';' || c == ',';
}
bool IsBlankOrSeparator(char c) {
  return c == ' ' || IsSeparator(c);
}
bool IsWhite(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}
// Posted to the field itself when the focus left without naming where it went.
constexpr UINT kCheckFocus = WM_APP + 0x5D6;

bool KeyDown(int vk) {
  return (::GetKeyState(vk) & 0x8000) != 0;
}

// Lower case of each windows-1252 byte, as the framework's strings make it.
const unsigned char* LowerTable() {
  static const auto table = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 1; c < 256; ++c) {
      CString one(std::string(1, static_cast<char>(c)).c_str());
      one.MakeLower();
      t[c] = static_cast<unsigned char>(one[0]);
    }
    return t;
  }();
  return table.data();
}

std::string LowerKey(const CString& text) {
  const unsigned char* lower = LowerTable();
  std::string key(static_cast<LPCTSTR>(text), static_cast<size_t>(text.GetLength()));
  for (char& c : key) c = static_cast<char>(lower[static_cast<unsigned char>(c)]);
  return key;
}

std::string_view ViewOf(const CString& text) {
  return {static_cast<LPCTSTR>(text), static_cast<size_t>(text.GetLength())};
}

bool IsBlankText(std::string_view text) {
  for (const char c : text)
    if (!IsWhite(c)) return false;
  return true;
}

// The character the loop's translation makes of a key-down, for keys the field may consume.
UINT CharOfKey(UINT vk, bool control) {
  switch (vk) {
    case VK_BACK:
      return '\b';
    case VK_RETURN:
      return control ? '\n' : '\r';
    case VK_ESCAPE:
      return 27;
    case 'V':
      return control ? 22 : 0;
    case 'X':
      return control ? 24 : 0;
    default:
      return 0;
  }
}

// Reads a field's text around the positions a scan visits, a small piece at a time: formatting
// one entry looks at that entry and its separators only, so it need not copy the whole field.
// Positions are the control's own (a line break is one character); 0 stands for past the end.
class FieldReader {
 public:
  explicit FieldReader(HWND field) : field_(field) {}

  char At(long i) {
    if (i < 0) return 0;
    if (i < base_ || i >= base_ + static_cast<long>(piece_.size())) {
      base_ = std::max(0L, i - kPiece / 2);
      piece_ = Range(base_, base_ + kPiece);
      if (i >= base_ + static_cast<long>(piece_.size())) return 0;
    }
    return piece_[static_cast<size_t>(i - base_)];
  }
  std::string Range(long from, long to) const {
    if (to <= from) return {};
    std::string buffer(static_cast<size_t>(to - from) + 1, '\0');
    TEXTRANGEA range{{static_cast<LONG>(from), static_cast<LONG>(to)}, buffer.data()};
    const LRESULT n = ::SendMessageA(field_, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range));
    buffer.resize(static_cast<size_t>(std::max<LRESULT>(n, 0)));
    return buffer;
  }

 private:
  static constexpr long kPiece = 256;
  HWND field_;
  long base_ = 0;
  std::string piece_;
};

// Redraw is off for a batch of edits: the control lays its text out once, when it is on again.
class RedrawOff {
 public:
  explicit RedrawOff(HWND field) : field_(field) { ::SendMessageA(field_, WM_SETREDRAW, FALSE, 0); }
  ~RedrawOff() {
    if (::IsWindow(field_)) ::SendMessageA(field_, WM_SETREDRAW, TRUE, 0);
  }
  RedrawOff(const RedrawOff&) = delete;
  RedrawOff& operator=(const RedrawOff&) = delete;

 private:
  HWND field_;
};

}  // namespace

CAutoCompleteEdit::CAutoCompleteEdit() = default;

CAutoCompleteEdit::~CAutoCompleteEdit() {
  if (m_list.m_hWnd != nullptr) m_list.DestroyWindow();
}

void CAutoCompleteEdit::PreSubclassWindow() {
  CRichEditCtrlEx::PreSubclassWindow();
  CWnd* parent = GetParent();
  if (!m_list.Create(this, parent)) return;
  if (parent != nullptr) m_list.SendMessage(WM_SETFONT, parent->SendMessage(WM_GETFONT), FALSE);
  m_list.SetItemHeight(0, static_cast<UINT>(m_list.GetItemHeight(0) + 1));
}

// ----- keywords -----

namespace {

// FNV-1a over the lower case of the text, finished as MurmurHash3 finishes.
std::uint32_t LowerHash(std::string_view text) {
  const unsigned char* lower = LowerTable();
  std::uint32_t hash = 2166136261u;
  for (const char c : text) hash = (hash ^ lower[static_cast<unsigned char>(c)]) * 16777619u;
  // Mixed, so the low bits the table uses depend on every bit (FNV's low bits follow only the
  // characters' low bits, and names differ little there).
  hash ^= hash >> 16;
  hash *= 0x85EBCA6Bu;
  hash ^= hash >> 13;
  hash *= 0xC2B2AE35u;
  hash ^= hash >> 16;
  return hash != 0 ? hash : 1;  // 0 marks a free slot
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const unsigned char* lower = LowerTable();
  for (size_t i = 0; i < a.size(); ++i)
    if (lower[static_cast<unsigned char>(a[i])] != lower[static_cast<unsigned char>(b[i])])
      return false;
  return true;
}

}  // namespace

std::uint32_t CAutoCompleteEdit::LowerHashOf(std::string_view text) {
  return LowerHash(text);
}

int CAutoCompleteEdit::FindKeyword(std::string_view text, std::uint32_t hash,
                                   size_t* free_slot) const {
  if (m_slotHashes.empty() || text.empty()) return -1;
  const size_t mask = m_slotHashes.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t held = m_slotHashes[slot];
    if (held == 0) {
      if (free_slot != nullptr) *free_slot = slot;
      return -1;
    }
    if (held != hash) continue;
    const size_t at = m_slotKeywords[slot];
    if (EqualIgnoringCase(Keyword(at), text)) return static_cast<int>(at);
  }
}

void CAutoCompleteEdit::IndexKeyword(size_t at) {
  const size_t mask = m_slotHashes.size() - 1;
  const std::uint32_t hash = m_keywords[at].hash;
  size_t slot = hash & mask;
  while (m_slotHashes[slot] != 0) slot = (slot + 1) & mask;
  m_slotHashes[slot] = hash;
  m_slotKeywords[slot] = static_cast<std::uint32_t>(at);
}

void CAutoCompleteEdit::RebuildKeywordIndex() {
  size_t slots = 16;
  while (slots * 7 < (m_keywords.size() + 1) * 10) slots *= 2;
  m_slotHashes.assign(slots, 0);
  m_slotKeywords.assign(slots, 0);
  for (size_t at = 0; at < m_keywords.size(); ++at) IndexKeyword(at);
}

const char* CAutoCompleteEdit::StoreText(std::string_view text) {
  m_textUsed += text.size();
  if (text.size() > kTextBlock / 4) {
    // A long text has a block of its own; the newest block stays the one being filled.
    auto& own = m_textBlocks.emplace_back(std::make_unique<char[]>(text.size()));
    std::copy(text.begin(), text.end(), own.get());
    return own.get();
  }
  if (m_textLeft < text.size()) {
    m_textFree = m_textBlocks.emplace_back(std::make_unique<char[]>(kTextBlock)).get();
    m_textLeft = kTextBlock;
  }
  char* chars = m_textFree;
  std::copy(text.begin(), text.end(), chars);
  m_textFree += text.size();
  m_textLeft -= text.size();
  return chars;
}

void CAutoCompleteEdit::AddKeywordText(std::string_view text) {
  if (IsBlankText(text)) return;
  const std::uint32_t hash = LowerHash(text);
  size_t free_slot = 0;
  const bool indexed = !m_slotHashes.empty();
  if (FindKeyword(text, hash, &free_slot) >= 0) return;
  m_keywords.push_back(
      KeywordPlace{StoreText(text), static_cast<std::uint32_t>(text.size()), hash});
  if (!indexed || m_keywords.size() * 10 > m_slotHashes.size() * 7) {
    RebuildKeywordIndex();
  } else {
    m_slotHashes[free_slot] = hash;
    m_slotKeywords[free_slot] = static_cast<std::uint32_t>(m_keywords.size() - 1);
  }
  m_rankStale = true;
}

void CAutoCompleteEdit::AddKeyword(const CString& text) {
  AddKeywordText(ViewOf(text));
}

void CAutoCompleteEdit::AddKeyword(CString&& text) {
  AddKeywordText(ViewOf(text));
}

void CAutoCompleteEdit::RemoveKeyword(const CString& text) {
  const int at = FindKeyword(ViewOf(text));
  if (at < 0) return;
  m_removedText += m_keywords[static_cast<size_t>(at)].length;
  m_keywords.erase(m_keywords.begin() + at);
  // Removed characters are dropped once they are as many as the kept ones.
  if (m_removedText * 2 > m_textUsed) {
    std::vector<std::unique_ptr<char[]>> old_blocks;
    old_blocks.swap(m_textBlocks);
    m_textFree = nullptr;
    m_textLeft = m_textUsed = m_removedText = 0;
    for (KeywordPlace& place : m_keywords)
      place.chars = StoreText(std::string_view(place.chars, place.length));
  }
  RebuildKeywordIndex();
  m_rankStale = true;
}

// The list box sorts its rows by the platform's text order, a row after the equal ones already
// in; ranking every keyword once in that order (keyword order among equals) lets a keystroke
// hand over its matches ready sorted.
void CAutoCompleteEdit::RankKeywords() const {
  if (!m_rankStale && m_rank.size() == m_keywords.size()) return;
  // Sorted by each keyword's sort key: its first eight bytes as a number decide most pairs, the
  // whole key the rest, the keyword order among equals.
  struct Entry {
    std::uint64_t head;
    std::uint32_t at;
  };
  std::vector<Entry> order(m_keywords.size());
  std::vector<std::string> keys(m_keywords.size());
  for (size_t at = 0; at < m_keywords.size(); ++at) {
    keys[at] = platform::SortKeyNoCase1252(Keyword(at));
    std::uint64_t head = 0;
    for (size_t i = 0; i < 8; ++i)
      head = head << 8 | (i < keys[at].size() ? static_cast<unsigned char>(keys[at][i]) : 0u);
    order[at] = Entry{head, static_cast<std::uint32_t>(at)};
  }
  std::sort(order.begin(), order.end(), [&](const Entry& a, const Entry& b) {
    if (a.head != b.head) return a.head < b.head;
    if (const int c = keys[a.at].compare(keys[b.at]); c != 0) return c < 0;
    return a.at < b.at;
  });
  m_rank.assign(order.size(), 0);
  for (size_t place = 0; place < order.size(); ++place)
    m_rank[order[place].at] = static_cast<int>(place);
  m_rankStale = false;
}

BOOL CAutoCompleteEdit::IsKeyword(const CString& text) const {
  return FindKeyword(ViewOf(text)) >= 0;
}

std::vector<int> CAutoCompleteEdit::MatchIndexes(const CString& prefix) const {
  const unsigned char* lower = LowerTable();
  const std::string wanted = LowerKey(prefix);
  const size_t n = wanted.size();
  std::vector<int> found;
  int at = 0;
  for (const KeywordPlace& place : m_keywords) {
    const auto* k = reinterpret_cast<const unsigned char*>(place.chars);
    size_t i = 0;
    if (place.length >= n)
      while (i < n && lower[k[i]] == static_cast<unsigned char>(wanted[i])) ++i;
    if (i == n) found.push_back(at);
    ++at;
  }
  return found;
}

int CAutoCompleteEdit::GetMatches(const CString& prefix, CStringArray& matches) const {
  const std::vector<int> found = MatchIndexes(prefix);
  for (int at : found) matches.Add(CString(Keyword(static_cast<size_t>(at))));
  return static_cast<int>(found.size());
}

// ----- entries -----

CString CAutoCompleteEdit::Text() const {
  return GetWindowText();
}

CAutoCompleteEdit::Bounds CAutoCompleteEdit::RawBounds(long pos) const {
  FieldReader text(m_hWnd);
  pos = std::max(pos, 0L);
  while (pos > 0 && text.At(pos - 1) == 0) --pos;  // past the end: the end
  Bounds b{0, pos};
  for (long i = pos; i > 0; --i)
    if (IsSeparator(text.At(i - 1))) {
      b.start = i;
      break;
    }
  while (text.At(b.end) != 0 && !IsSeparator(text.At(b.end))) ++b.end;
  return b;
}

CAutoCompleteEdit::Bounds CAutoCompleteEdit::TrimmedBounds(long pos, CString* entry) const {
  FieldReader text(m_hWnd);
  Bounds b = RawBounds(pos);
  while (b.start < b.end && text.At(b.start) == ' ') ++b.start;
  while (b.end > b.start && (IsWhite(text.At(b.end - 1)) || IsSeparator(text.At(b.end - 1))))
    --b.end;
  if (entry != nullptr) *entry = text.Range(b.start, b.end).c_str();
  return b;
}

bool CAutoCompleteEdit::IsResolvedAt(long pos, Bounds* trimmed) const {
  CString entry;
  const Bounds b = TrimmedBounds(pos, &entry);
  if (trimmed != nullptr) *trimmed = b;
  return !entry.IsEmpty() && IsKeyword(entry);
}

void CAutoCompleteEdit::SplitRecipients(CStringArray& resolved, CStringArray& unresolved,
                                        BOOL all) const {
  CString text = Text();
  text.Replace(',', ';');
  int start = 0;
  for (;;) {
    const int end = text.Find(';', start);
    CString part = text.Mid(start, end < 0 ? text.GetLength() - start : end - start);
    part.Trim();
    if (!part.IsEmpty()) (all || IsKeyword(part) ? resolved : unresolved).Add(part);
    if (end < 0) break;
    start = end + 1;
  }
}

void CAutoCompleteEdit::AppendText(const CString& text) {
  const long end = GetWindowTextLength();
  SetSel(end, end);
  ReplaceSel(text, TRUE);
  FormatEntryAtCaret();
}

void CAutoCompleteEdit::FormatEntries() {
  HideList();
  RedrawOff batch(m_hWnd);
  SetSel(0, 0);
  CString text = Text();
  const int parts = [&] {
    int n = 1;
    for (int i = 0; i < text.GetLength(); ++i) n += text[i] == ';';
    return n;
  }();
  for (int i = 0; i < parts; ++i) {
    long start = 0, end = 0;
    GetSel(start, end);
    const long to = RawBounds(end).end;
    SetSel(to, to);
    FormatEntryAtCaret();
  }
}

void CAutoCompleteEdit::NormalizeEntries() {
  const HWND focus = ::GetFocus();
  if (focus == m_hWnd || (m_list.m_hWnd != nullptr && focus == m_list.m_hWnd)) return;
  HideList();
  RedrawOff batch(m_hWnd);
  SetSel(0, 0);
  const CString text = Text();
  int parts = 1;
  for (int i = 0; i < text.GetLength(); ++i) parts += IsSeparator(text[i]);
  for (int i = 0; i < parts; ++i) {
    long start = 0, end = 0;
    GetSel(start, end);
    const long to = RawBounds(end).end;
    SetSel(to, to);
    FormatEntryAtCaret();
  }
}

void CAutoCompleteEdit::FormatRange(long start, long end, bool resolved) {
  if (start >= end) return;
  SetSel(start, end);
  CHARFORMATA format{};
  format.cbSize = sizeof(format);
  format.dwMask = CFM_LINK | CFM_COLOR;
  format.dwEffects = resolved ? (CFE_LINK | CFE_AUTOCOLOR) : 0;
  format.crTextColor = resolved ? 0 : RGB(255, 0, 0);
  SetSelectionCharFormat(format);
}

void CAutoCompleteEdit::SetTypingFormatPlain() {
  CHARFORMATA format{};
  format.cbSize = sizeof(format);
  format.dwMask = CFM_LINK | CFM_COLOR;
  format.dwEffects = CFE_AUTOCOLOR;
  SetSelectionCharFormat(format);
}

// Formats the entry before the selection end and writes its separator:
// 1. the run of blanks and separators around the selection end, from s back to f forward;
// 2. the entry is the text before s back to its separator, without leading blanks;
// 3. an entry that is no keyword goes to the parent for validation (which may make it one);
// 4. resolved entries become links, the others red; the run becomes "; " and the caret follows.
// An empty entry is left alone: there is nothing to validate or to separate.
void CAutoCompleteEdit::FormatEntryAtCaret() {
  long sel_start = 0, e = 0;
  GetSel(sel_start, e);
  if (e <= 0) return;
  FieldReader text(m_hWnd);
  while (e > 0 && text.At(e - 1) == 0) --e;  // past the end: the end
  long s = e;
  while (s > 0 && IsBlankOrSeparator(text.At(s - 1))) --s;
  long f = e;
  while (IsBlankOrSeparator(text.At(f))) ++f;
  long b = 0;
  for (long i = s; i > 0; --i)
    if (IsSeparator(text.At(i - 1))) {
      b = i;
      break;
    }
  while (b < s && text.At(b) == ' ') ++b;
  const CString entry = text.Range(b, s).c_str();
  if (IsBlankText(ViewOf(entry))) return;

  bool resolved = IsKeyword(entry) != FALSE;
  if (!resolved) {
    CWnd* parent = GetParent();
    const LRESULT answer =
        parent == nullptr
            ? 0
            : parent->SendMessage(WM_RECIPIENT_VALIDATE, static_cast<WPARAM>(FieldId()),
                                  reinterpret_cast<LPARAM>(static_cast<LPCTSTR>(entry)));
    if (!::IsWindow(m_hWnd)) return;
    if (answer > 0) resolved = IsKeyword(entry) != FALSE;
  }
  FormatRange(b, s, resolved);
  SetSel(s, f);
  ReplaceSel("; ", TRUE);
  // The separator is plain text, whatever the entry before it looks like.
  SetSel(s, s + 2);
  SetTypingFormatPlain();
  SetSel(s + 2, s + 2);
  NotifyChanged(0);
}

void CAutoCompleteEdit::NotifyChanged(WPARAM id) {
  if (HWND parent = ::GetParent(m_hWnd); parent != nullptr)
    ::PostMessageA(parent, WM_RECIPIENT_CHANGED, id, 0);
}

// ----- suggestions -----

BOOL CAutoCompleteEdit::IsSuggestionListShown() const {
  return m_list.m_hWnd != nullptr && m_list.IsWindowVisible();
}

void CAutoCompleteEdit::HideList() {
  if (m_list.m_hWnd != nullptr && m_list.IsWindowVisible()) m_list.Hide();
}

void CAutoCompleteEdit::UpdateSuggestions(UINT ch) {
  long sel_start = 0, sel_end = 0;
  GetSel(sel_start, sel_end);
  CString before = Text().Left(static_cast<int>(sel_start));
  before.Replace(',', ';');
  const int last = before.ReverseFind(';');
  CString prefix = last < 0 ? before : before.Mid(last + 1);
  prefix.TrimLeft();
  // A typed character is about to be inserted; Backspace keeps the character it will delete.
  if (ch != 0 && ch != '\b') prefix += static_cast<char>(ch);
  std::vector<int> found;
  if (!prefix.IsEmpty()) found = MatchIndexes(prefix);
  if (found.empty()) {
    HideList();
    return;
  }
  RankKeywords();
  std::sort(found.begin(), found.end(), [&](int a, int b) {
    return m_rank[static_cast<size_t>(a)] < m_rank[static_cast<size_t>(b)];
  });
  std::vector<CString> matches;
  matches.reserve(found.size());
  for (int index : found) matches.emplace_back(Keyword(static_cast<size_t>(index)));
  POINTL at{0, 0};
  SendMessage(EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&at), last < 0 ? 0 : last + 1);
  CRect window;
  GetWindowRect(&window);
  m_list.ShowSorted(std::move(matches),
                    CPoint(at.x + window.left + 2, at.y + m_nLineHeight + window.top + 2));
}

void CAutoCompleteEdit::AcceptSuggestion() {
  const int row = m_list.GetCurSel();
  if (row < 0) return;
  CString text;
  m_list.GetText(row, text);
  long start = 0, end = 0;
  GetSel(start, end);
  const Bounds raw = RawBounds(end);
  const CString all = Text();
  if (raw.start > 0 && IsSeparator(all[static_cast<int>(raw.start - 1)])) text = " " + text;
  SetSel(raw.start, raw.end);
  ReplaceSel(text, TRUE);
  FormatEntryAtCaret();
  HideList();
}

// ----- caret and selection by entries -----

bool CAutoCompleteEdit::MoveCaretByEntry(int direction) {
  long start = 0, end = 0;
  GetSel(start, end);
  if (IsResolvedAt(end)) {
    const Bounds raw = RawBounds(end);
    start = raw.start;
    end = raw.end;
  }
  const long length = GetWindowTextLength();
  if (direction > 0) {
    const long to = std::min(end + 1, length);
    SetSel(to, to);
    return true;
  }
  long to = std::max(start - 1, 0L);
  if (IsResolvedAt(to)) to = RawBounds(to).start;
  SetSel(to, to);
  return true;
}

bool CAutoCompleteEdit::DeleteEntryBeforeCaret() {
  long start = 0, end = 0;
  GetSel(start, end);
  if (start <= 1) return false;
  const CString text = Text();
  if (start > text.GetLength() || !IsSeparator(text[static_cast<int>(start - 1)])) return false;
  Bounds trimmed;
  if (!IsResolvedAt(start - 1, &trimmed)) {
    SetSel(start, end);
    return false;
  }
  SetSel(trimmed.start, start);
  SendMessage(WM_CLEAR);
  return true;
}

void CAutoCompleteEdit::SelectEntryAtCaret() {
  long start = 0, end = 0;
  GetSel(start, end);
  Bounds trimmed;
  if (!IsResolvedAt(end, &trimmed)) return;
  SetSel(trimmed.start, std::min<long>(trimmed.end + 1, GetWindowTextLength()));
}

void CAutoCompleteEdit::SelectWholeEntries() {
  long a = 0, b = 0;
  GetSel(a, b);
  if (a == b) {
    SelectEntryAtCaret();
    return;
  }
  if (IsResolvedAt(a)) a = RawBounds(a).start;
  Bounds trimmed;
  if (IsResolvedAt(b, &trimmed)) {
    const Bounds raw = RawBounds(b);
    b = trimmed.start < b ? std::min<long>(raw.end + 1, GetWindowTextLength()) : raw.start;
  }
  SetSel(a, b);
}

// ----- keys, characters, mouse, focus -----

// Key-downs, before the rich edit sees them. Answers whether the key is consumed:
//   Backspace   a resolved entry before the separator goes whole      when it went
//   Tab         accept the suggestion when the list is shown          no
//   Enter       accept the suggestion, else format the entry          unless Ctrl
//   Esc         hide a shown list                                     when shown and no Ctrl
//   Home, End   first or last suggestion (with Ctrl or Shift: hide)   when one was selected
//   Left, Right hide; move by whole entries without Shift and Ctrl    when the caret moved
//   Up, Down    previous or next suggestion                           when shown
//   Delete      the parent forgets a shown suggestion; whole entries  no (the rich edit deletes)
//   Ctrl+V/X    paste or cut, then format what came or stayed         yes
bool CAutoCompleteEdit::OnFieldKeyDown(UINT vk) {
  const bool control = KeyDown(VK_CONTROL), shift = KeyDown(VK_SHIFT);
  const bool shown = IsSuggestionListShown() != FALSE;
  switch (vk) {
    case VK_BACK:
      if (!DeleteEntryBeforeCaret()) return false;
      NotifyChanged(static_cast<WPARAM>(FieldId()));
      return true;
    case VK_TAB:
      if (shown) AcceptSuggestion();
      return false;
    case VK_RETURN:
      if (shown)
        AcceptSuggestion();
      else
        FormatEntryAtCaret();
      return !control;
    case VK_ESCAPE:
      if (!shown) return false;
      HideList();
      return !control;
    case VK_HOME:
    case VK_END:
      if (!shown) return false;
      if (control || shift) {
        HideList();
        return false;
      }
      m_list.SetCurSel(vk == VK_HOME ? 0 : m_list.GetCount() - 1);
      return true;
    case VK_LEFT:
    case VK_RIGHT:
      HideList();
      if (shift || control) return false;
      return MoveCaretByEntry(vk == VK_LEFT ? -1 : 1);
    case VK_UP:
      if (!shown) return false;
      m_list.SetCurSel(std::max(m_list.GetCurSel() - 1, 0));
      return true;
    case VK_DOWN:
      if (!shown) return false;
      m_list.SetCurSel(std::min(m_list.GetCurSel() + 1, m_list.GetCount() - 1));
      return true;
    case VK_DELETE: {
      if (shown) {
        const int row = m_list.GetCurSel();
        CString text;
        if (row >= 0) m_list.GetText(row, text);
        CWnd* parent = GetParent();
        const LRESULT answer =
            parent == nullptr
                ? 0
                : parent->SendMessage(WM_RECIPIENT_DELKEYWORD, static_cast<WPARAM>(FieldId()),
                                      reinterpret_cast<LPARAM>(static_cast<LPCTSTR>(text)));
        if (!::IsWindow(m_hWnd)) return true;
        if (answer > 0) UpdateSuggestions(0);
      }
      SelectWholeEntries();
      NotifyChanged(static_cast<WPARAM>(FieldId()));
      return false;
    }
    case 'V':
    case 'X':
      if (!control) return false;
      if (vk == 'V')
        Paste();
      else
        Cut();
      PostMessage(WM_RECIPIENT_REFORMAT);
      return true;
    default:
      return false;
  }
}

bool CAutoCompleteEdit::OnFieldChar(UINT ch) {
  if (KeyDown(VK_CONTROL)) {
    HideList();
    return false;
  }
  SetTypingFormatPlain();
  if (ch == static_cast<UINT>(m_chSeparator) || ch == static_cast<UINT>(m_chAltSeparator)) {
    HideList();
    FormatEntryAtCaret();
    return true;
  }
  UpdateSuggestions(ch);
  return false;
}

void CAutoCompleteEdit::OnFieldKillFocus(HWND next) {
  if (next == m_hWnd || (m_list.m_hWnd != nullptr && next == m_list.m_hWnd)) return;
  // A list left open under another control would answer keys it no longer gets.
  HideList();
  CWnd* parent = GetParent();
  if (parent != nullptr)
    parent->SendMessage(WM_RECIPIENT_KILLFOCUS, static_cast<WPARAM>(FieldId()), 0);
}

BOOL CAutoCompleteEdit::PreTranslateMessage(MSG* msg) {
  if (msg->hwnd != m_hWnd || msg->message != WM_KEYDOWN) return FALSE;
  m_swallowChar = 0;
  m_pretranslated = false;
  if (OnFieldKeyDown(static_cast<UINT>(msg->wParam))) return TRUE;
  // Left for the loop (accelerators, dialog keys, the rich edit): not to be handled again.
  m_pretranslated = true;
  m_pretranslatedKey = msg->wParam;
  m_pretranslatedData = msg->lParam;
  return FALSE;
}

LRESULT CAutoCompleteEdit::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_KEYDOWN: {
      const bool seen =
          m_pretranslated && m_pretranslatedKey == wparam && m_pretranslatedData == lparam;
      m_pretranslated = false;
      if (seen) break;
      m_swallowChar = 0;
      if (OnFieldKeyDown(static_cast<UINT>(wparam))) {
        // The loop translated the key already: its character must not act a second time.
        m_swallowChar = CharOfKey(static_cast<UINT>(wparam), KeyDown(VK_CONTROL));
        return 0;
      }
      break;
    }
    case WM_CHAR: {
      const UINT swallow = m_swallowChar;
      m_swallowChar = 0;
      if (swallow != 0 && wparam == swallow) return 0;
      if (OnFieldChar(static_cast<UINT>(wparam))) return 0;
      break;
    }
    case WM_RECIPIENT_REFORMAT:
      FormatEntryAtCaret();
      return 0;
    case WM_LBUTTONUP: {
      const LRESULT result = CRichEditCtrlEx::WindowProc(message, wparam, lparam);
      if (!::IsWindow(m_hWnd)) return result;
      HideList();
      SelectWholeEntries();
      return result;
    }
    case WM_LBUTTONDBLCLK: {
      const LRESULT result = CRichEditCtrlEx::WindowProc(message, wparam, lparam);
      if (!::IsWindow(m_hWnd)) return result;
      HideList();
      long start = 0, end = 0;
      GetSel(start, end);
      CString entry;
      TrimmedBounds(end, &entry);
      if (!entry.IsEmpty() && IsKeyword(entry)) {
        SelectEntryAtCaret();
        if (CWnd* parent = GetParent(); parent != nullptr)
          parent->SendMessage(WM_RECIPIENT_DETAILS, static_cast<WPARAM>(FieldId()),
                              reinterpret_cast<LPARAM>(static_cast<LPCTSTR>(entry)));
      }
      return result;
    }
    case WM_KILLFOCUS: {
      const LRESULT result = CRichEditCtrlEx::WindowProc(message, wparam, lparam);
      if (!::IsWindow(m_hWnd)) return result;
      // Focus leaving with the activation (a click on the popup list activates it first) names
      // no window yet: where it went is known once the activation has settled.
      if (wparam == 0)
        PostMessage(kCheckFocus);
      else
        OnFieldKillFocus(reinterpret_cast<HWND>(wparam));
      return result;
    }
    case kCheckFocus:
      if (HWND focus = ::GetFocus(); focus != m_hWnd) OnFieldKillFocus(focus);
      return 0;
    default:
      break;
  }
  return CRichEditCtrlEx::WindowProc(message, wparam, lparam);
}
