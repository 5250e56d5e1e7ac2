// IMAPITable over a snapshot of rows: columns, restriction, sort order and a cursor.
#include <algorithm>
#include <cstring>
#include <set>

#include "platform/mapi/mapi.h"
#include "platform/mapi/mapi_internal.h"

namespace platform::mapi {

namespace {

// Widens an integer-like value to 64 bits so that one comparison serves these types. The copies
// are bounded by the stored size, so a value shorter than its type leaves the remaining bytes zero
// instead of reading past the data. Types not listed give 0.
std::int64_t AsInteger(const Prop& p) {
  switch (PROP_TYPE(p.tag)) {
    case PT_I2: {
      // Going through SHORT keeps the sign: the bytes FF FF become -1, not 65535.
      SHORT v = 0;
      std::memcpy(&v, p.data.data(), std::min<std::size_t>(2, p.data.size()));
      return v;
    }
    case PT_BOOLEAN:
      // Any nonzero stored value counts as true, so two booleans stored as 1 and 2 compare equal.
      return PropLong(p) != 0 ? 1 : 0;
    case PT_LONG:
    case PT_ERROR:
      return PropLong(p);
    case PT_I8:
    case PT_SYSTIME:
    case PT_CURRENCY: {
      std::int64_t v = 0;
      std::memcpy(&v, p.data.data(), std::min<std::size_t>(8, p.data.size()));
      return v;
    }
    default:
      return 0;
  }
}

// <0, 0, >0; texts without regard to case.
int CompareValues(const Prop& a, const Prop& b) {
  // Only a's type picks the comparison, so both values should have the same type. MatchRestriction
  // checks this before it calls.
  ULONG type = PROP_TYPE(a.tag);
  if (type == PT_STRING8) return CompareTextNoCase(a.data, b.data);
  if (type == PT_BINARY || type == PT_CLSID || (type & MV_FLAG)) {
    // Binary, class id and multi-value data have no numeric order here; their encoded bytes are
    // compared, and a shorter value that is a prefix of the other sorts first.
    int c = a.data.compare(b.data);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (type == PT_DOUBLE || type == PT_APPTIME) {
    double x = 0, y = 0;
    std::memcpy(&x, a.data.data(), std::min<std::size_t>(8, a.data.size()));
    std::memcpy(&y, b.data.data(), std::min<std::size_t>(8, b.data.size()));
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  std::int64_t x = AsInteger(a), y = AsInteger(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

bool Relation(int c, ULONG relop) {
  switch (relop) {
    case RELOP_LT:
      return c < 0;
    case RELOP_LE:
      return c <= 0;
    case RELOP_GT:
      return c > 0;
    case RELOP_GE:
      return c >= 0;
    case RELOP_EQ:
      return c == 0;
    case RELOP_NE:
      return c != 0;
    default:
      return false;  // RELOP_RE: no regular expressions here
  }
}

// Hyphens, dots and apostrophes are not breaks, so a name like "Jean-Paul" is one word and "Paul"
// does not find it.
bool IsWordBreak(char c) {
  return c == ' ' || c == ',' || c == '(' || c == ')' || c == ';' || c == '\t';
}

}  // namespace

// Rows are keyed by property id alone, so a tag with PT_UNSPECIFIED finds the value whatever its
// type, while any other type must equal the stored one. The pointer refers into the row and is
// good only while that row stays unchanged.
const Prop* FindValue(const TableRow& row, ULONG tag) {
  auto it = row.find(PROP_ID(tag));
  if (it == row.end()) return nullptr;
  if (PROP_TYPE(tag) != PT_UNSPECIFIED && PROP_TYPE(tag) != PROP_TYPE(it->second.tag))
    return nullptr;
  return &it->second;
}

// Puts a typed name into the form that MakeAnrName gives names and addresses: without outer spaces
// and in upper case. Both sides need this because AnrNameMatches compares plain bytes.
std::string AnrWanted(const std::string& text) {
  std::string w = text;
  while (!w.empty() && w.front() == ' ') w.erase(w.begin());
  while (!w.empty() && w.back() == ' ') w.pop_back();
  return UpperText(w);
}

// Prepares one row's name and address for repeated matching. The words are kept as (offset,
// length) pairs into the upper-case name, so entry.name must not change afterwards. A null name or
// email leaves its flag unset.
AnrName MakeAnrName(std::int64_t message, const Prop* name, const Prop* email) {
  AnrName entry;
  entry.message = message;
  if (name) {
    entry.has_name = true;
    entry.name = UpperText(name->data);
    std::uint32_t start = 0;
    // Runs one step past the last character so that the final word is closed too. "BERG, ANNA"
    // gives (0, 4) at the comma and (6, 4) at the end; at the space start equals i, so no empty
    // word is added.
    for (std::uint32_t i = 0; i <= entry.name.size(); ++i) {
      const bool end = i == entry.name.size() || IsWordBreak(entry.name[i]);
      if (!end) continue;
      if (i > start) entry.words.emplace_back(start, i - start);
      start = i + 1;
    }
  }
  if (email) {
    entry.has_email = true;
    entry.email = UpperText(email->data);
  }
  return entry;
}

bool AnrNameMatches(const std::string& wanted, const AnrName& entry) {
  // An empty text is a prefix of everything and would otherwise match each row that has a name or
  // an address.
  if (wanted.empty()) return false;
  if (entry.has_name) {
    // The whole name is tried first because a text with a space, such as "ANNA BERG", cannot lie
    // within a single word. After that, "BERG" still finds "ANDERS BERGLUND" through its second
    // word.
    if (entry.name.compare(0, wanted.size(), wanted) == 0) return true;
    for (const auto& [start, length] : entry.words)
      if (length >= wanted.size() && entry.name.compare(start, wanted.size(), wanted) == 0)
        return true;
  }
  return entry.has_email && entry.email.compare(0, wanted.size(), wanted) == 0;
}

// Matching one row needs no message number, hence the 0.
bool AnrMatches(const std::string& wanted, const TableRow& row) {
  return AnrNameMatches(AnrWanted(wanted), MakeAnrName(0, FindValue(row, PR_DISPLAY_NAME),
                                                       FindValue(row, PR_EMAIL_ADDRESS)));
}

// Evaluates a restriction tree against one row by recursion. A null restriction matches every row,
// an AND without children is true and an OR without children is false. A property missing from the
// row makes a comparison false whatever its operator, so a NOT around that comparison is true.
bool MatchRestriction(const SRestriction* res, const TableRow& row) {
  if (!res) return true;
  switch (res->rt) {
    case RES_AND:
      for (ULONG i = 0; i < res->res.resAnd.cRes; ++i)
        if (!MatchRestriction(&res->res.resAnd.lpRes[i], row)) return false;
      return true;
    case RES_OR:
      for (ULONG i = 0; i < res->res.resOr.cRes; ++i)
        if (MatchRestriction(&res->res.resOr.lpRes[i], row)) return true;
      return false;
    case RES_NOT:
      return !MatchRestriction(res->res.resNot.lpRes, row);
    case RES_EXIST:
      // The type is cleared to PT_UNSPECIFIED so that the property counts as present whatever type
      // it was stored with.
      return FindValue(row, CHANGE_PROP_TYPE(res->res.resExist.ulPropTag, 0)) != nullptr;
    case RES_BITMASK: {
      const Prop* p = FindValue(row, res->res.resBitMask.ulPropTag);
      if (!p) return false;
      // With value 6 and mask 4 the result is nonzero, so BMR_EQZ fails and the other relation
      // holds.
      bool zero = (static_cast<ULONG>(PropLong(*p)) & res->res.resBitMask.ulMask) == 0;
      return res->res.resBitMask.relBMR == BMR_EQZ ? zero : !zero;
    }
    case RES_PROPERTY: {
      const auto& r = res->res.resProperty;
      if (!r.lpProp) return false;
      // PR_ANR asks for a name search over display name and e-mail address, not for a stored
      // property, so it must be handled before the lookup below. The relational operator plays no
      // part in it.
      if (PROP_ID(r.ulPropTag) == PROP_ID(PR_ANR)) {
        return PROP_TYPE(r.lpProp->ulPropTag) == PT_STRING8 && r.lpProp->Value.lpszA &&
               AnrMatches(r.lpProp->Value.lpszA, row);
      }
      const Prop* p = FindValue(row, r.ulPropTag);
      Prop wanted;
      // The wanted value is encoded into the same form as the stored ones, so CompareValues can
      // work on both.
      if (!p || FAILED(EncodeValue(*r.lpProp, &wanted))) return false;
      // Still needed after FindValue, which accepts any stored type when the restriction's tag is
      // PT_UNSPECIFIED.
      if (PROP_TYPE(wanted.tag) != PROP_TYPE(p->tag)) return false;
      return Relation(CompareValues(*p, wanted), r.relop);
    }
    case RES_CONTENT: {
      const auto& r = res->res.resContent;
      const Prop* p = FindValue(row, r.ulPropTag);
      Prop wanted;
      if (!p || !r.lpProp || FAILED(EncodeValue(*r.lpProp, &wanted))) return false;
      std::string hay = p->data, needle = wanted.data;
      if (r.ulFuzzyLevel & FL_IGNORECASE) {
        hay = UpperText(hay);
        needle = UpperText(needle);
      }
      // The low 16 bits choose the kind of match; options such as FL_IGNORECASE lie above them and
      // must be masked off first.
      switch (r.ulFuzzyLevel & 0xFFFF) {
        case FL_SUBSTRING:
          return hay.find(needle) != std::string::npos;
        case FL_PREFIX:
          return hay.compare(0, needle.size(), needle) == 0;
        default:
          return hay == needle;
      }
    }
    default:
      return false;
  }
}

namespace {

// Three layers lead to what a caller sees: rows_ holds the data, restricted_ the indices that pass
// the restriction, and view_ those indices in sort order. The cursor counts positions in view_,
// not in rows_. Whenever rows_ is replaced, both index lists must be made anew.
class Table final : public ComObject<IMAPITable> {
 public:
  Table(std::vector<TableRow> rows, std::vector<ULONG> columns)
      : rows_(std::move(rows)), columns_(std::move(columns)) {
    Rebuild();
  }
  // Rows read when first needed (see RowSource).
  Table(RowSource source, std::vector<ULONG> columns)
      : columns_(std::move(columns)), source_(std::move(source)), loaded_(false) {}

  STDMETHODIMP GetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* out) override {
    return MakeMapiError(hr, "", flags, out);
  }
  STDMETHODIMP SetColumns(LPSPropTagArray tags, ULONG flags) override {
    if (!tags) return MAPI_E_INVALID_PARAMETER;
    if (flags & ~(TBL_ASYNC | TBL_BATCH)) return MAPI_E_UNKNOWN_FLAGS;
    std::lock_guard<std::mutex> lock(mu_);
    // Columns only shape what QueryRows returns. Restrictions and sorting look at the full rows,
    // so they may use properties that are not among the columns.
    columns_.assign(tags->aulPropTag, tags->aulPropTag + tags->cValues);
    return S_OK;
  }
  STDMETHODIMP QueryColumns(ULONG flags, LPSPropTagArray* out) override {
    if (!out) return MAPI_E_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(mu_);
    // Listing all columns needs every row, as the rows read for a single name may lack properties
    // that others carry.
    Load((flags & TBL_ALL_COLUMNS) != 0);
    std::vector<ULONG> tags = columns_;
    if (flags & TBL_ALL_COLUMNS) {
      std::set<ULONG> seen;
      tags.clear();
      // One tag is listed per property id, in order of first appearance; if rows store an id with
      // different types, the first one met wins.
      for (const auto& row : rows_)
        for (const auto& [id, p] : row)
          if (seen.insert(id).second) tags.push_back(p.tag);
    }
    void* buf = nullptr;
    if (HRESULT hr = MAPIAllocateBuffer(
            static_cast<ULONG>(CbNewSPropTagArray(tags.size() ? tags.size() : 1)), &buf);
        FAILED(hr))
      return hr;
    auto* arr = static_cast<LPSPropTagArray>(buf);
    arr->cValues = static_cast<ULONG>(tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i) arr->aulPropTag[i] = tags[i];
    *out = arr;
    return S_OK;
  }
  STDMETHODIMP GetRowCount(ULONG flags, ULONG* count) override {
    if (!count) return MAPI_E_INVALID_PARAMETER;
    if (flags) return MAPI_E_UNKNOWN_FLAGS;
    std::lock_guard<std::mutex> lock(mu_);
    Load(false);
    *count = static_cast<ULONG>(view_.size());
    return S_OK;
  }
  STDMETHODIMP SeekRow(BOOKMARK origin, LONG rows, LONG* sought) override {
    std::lock_guard<std::mutex> lock(mu_);
    Load(false);
    // Only the three predefined bookmarks are known; any other maps to -1 and is refused.
    LONGLONG base = origin == BOOKMARK_BEGINNING ? 0
                    : origin == BOOKMARK_CURRENT ? static_cast<LONGLONG>(cursor_)
                    : origin == BOOKMARK_END     ? static_cast<LONGLONG>(view_.size())
                                                 : -1;
    if (base < 0) return MAPI_E_INVALID_BOOKMARK;
    // The sum is made in 64 bits and then held within the view. With 5 rows and the cursor at 3, a
    // move by 10 ends at 5 and reports 2 as sought.
    LONGLONG target = std::clamp<LONGLONG>(base + rows, 0, static_cast<LONGLONG>(view_.size()));
    if (sought) *sought = static_cast<LONG>(target - base);
    cursor_ = static_cast<std::size_t>(target);
    return S_OK;
  }
  STDMETHODIMP QueryPosition(ULONG* row, ULONG* num, ULONG* den) override {
    if (!row || !num || !den) return MAPI_E_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(mu_);
    Load(false);
    *row = static_cast<ULONG>(cursor_);
    *num = static_cast<ULONG>(cursor_);
    *den = static_cast<ULONG>(view_.size());
    return S_OK;
  }
  STDMETHODIMP FindRow(LPSRestriction res, BOOKMARK origin, ULONG flags) override {
    if (!res) return MAPI_E_INVALID_PARAMETER;
    if (flags & ~DIR_BACKWARD) return MAPI_E_UNKNOWN_FLAGS;
    std::lock_guard<std::mutex> lock(mu_);
    Load(false);
    LONGLONG start = origin == BOOKMARK_BEGINNING ? 0
                     : origin == BOOKMARK_CURRENT ? static_cast<LONGLONG>(cursor_)
                     : origin == BOOKMARK_END     ? static_cast<LONGLONG>(view_.size())
                                                  : -1;
    if (start < 0) return MAPI_E_INVALID_BOOKMARK;
    LONGLONG n = static_cast<LONGLONG>(view_.size());
    if (flags & DIR_BACKWARD) {
      // Backward search begins with the row before the origin, so from the end it tests the last
      // row first. Forward search tests the origin row itself, so a repeated search must first
      // step past the last hit. Without a hit the cursor stays put.
      for (LONGLONG i = start - 1; i >= 0; --i)
        if (MatchRestriction(res, rows_[view_[i]])) return cursor_ = i, S_OK;
    } else {
      for (LONGLONG i = start; i < n; ++i)
        if (MatchRestriction(res, rows_[view_[i]])) return cursor_ = i, S_OK;
    }
    return MAPI_E_NOT_FOUND;
  }
  STDMETHODIMP Restrict(LPSRestriction res, ULONG flags) override {
    if (flags & ~(TBL_ASYNC | TBL_BATCH)) return MAPI_E_UNKNOWN_FLAGS;
    std::lock_guard<std::mutex> lock(mu_);
    if (!loaded_ && source_.matching && IsOneAnr(res)) {
      // Only the rows that may match are read; all of them once something else is asked for.
      rows_ = source_.matching(res->res.resProperty.lpProp->Value.lpszA);
      loaded_ = true;
      anr_ = res->res.resProperty.lpProp->Value.lpszA;
    } else if (!loaded_ || anr_) {
      // The new restriction replaces the old one, over every row.
      anr_.reset();
      rows_ = source_.all ? source_.all() : std::vector<TableRow>();
      loaded_ = true;
    }
    // Indices from an earlier restriction are never reused, since rows_ may just have been
    // replaced. A null restriction passes every row. Rebuild then applies the sort order and puts
    // the cursor at the start.
    std::vector<std::size_t> matching;
    for (std::size_t i = 0; i < rows_.size(); ++i)
      if (MatchRestriction(res, rows_[i])) matching.push_back(i);
    restricted_ = std::move(matching);
    Rebuild();
    return S_OK;
  }
  STDMETHODIMP SortTable(LPSSortOrderSet sort, ULONG flags) override {
    if (!sort) return MAPI_E_INVALID_PARAMETER;
    if (flags & ~(TBL_ASYNC | TBL_BATCH)) return MAPI_E_UNKNOWN_FLAGS;
    if (sort->cCategories) return MAPI_E_TOO_COMPLEX;
    std::lock_guard<std::mutex> lock(mu_);
    Load(false);
    // Zero sort keys are allowed and bring back the order of the rows themselves.
    sort_.assign(sort->aSort, sort->aSort + sort->cSorts);
    Rebuild();
    return S_OK;
  }
  STDMETHODIMP QueryRows(LONG count, ULONG flags, LPSRowSet* out) override {
    if (!out || count == 0) return MAPI_E_INVALID_PARAMETER;
    if (flags & ~TBL_NOADVANCE) return MAPI_E_UNKNOWN_FLAGS;
    *out = nullptr;
    std::lock_guard<std::mutex> lock(mu_);
    Load(false);
    std::vector<std::size_t> picked;
    std::size_t pos = cursor_;
    // A negative count walks backward and returns the nearest row first: with the cursor at 3, a
    // count of -2 yields positions 2 and 1 and leaves the cursor at 1.
    if (count > 0) {
      while (pos < view_.size() && picked.size() < static_cast<std::size_t>(count))
        picked.push_back(view_[pos++]);
    } else {
      while (pos > 0 && picked.size() < static_cast<std::size_t>(-count))
        picked.push_back(view_[--pos]);
    }
    void* buf = nullptr;
    if (HRESULT hr = MAPIAllocateBuffer(
            static_cast<ULONG>(CbNewSRowSet(picked.empty() ? 1 : picked.size())), &buf);
        FAILED(hr))
      return hr;
    auto* set = static_cast<LPSRowSet>(buf);
    // cRows grows only after a row is complete, so on failure FreeProws frees just the rows that
    // were built.
    set->cRows = 0;
    for (std::size_t r : picked) {
      std::vector<Prop> values;
      // Each column gets exactly one value, so callers can index a row by column position; a
      // missing property becomes a PT_ERROR value carrying the column's id.
      for (ULONG tag : columns_) {
        const Prop* p = FindValue(rows_[r], tag);
        if (p && PROP_ID(tag) != 0)
          values.push_back(*p);
        else
          values.push_back(MakeLong(PROP_TAG(PT_ERROR, PROP_ID(tag)), MAPI_E_NOT_FOUND));
      }
      SRow& row = set->aRow[set->cRows];
      row.ulAdrEntryPad = 0;
      if (HRESULT hr = BuildPropArray(values, &row.cValues, &row.lpProps); FAILED(hr)) {
        FreeProws(set);
        return hr;
      }
      ++set->cRows;
    }
    // Moved only after all rows were built, so a failed call can be repeated from the same
    // position.
    if (!(flags & TBL_NOADVANCE)) cursor_ = pos;
    *out = set;
    return S_OK;
  }

 protected:
  bool Answers(REFIID riid) const override { return riid == IID_IMAPITable; }

 private:
  // Derives view_ from restricted_ and sort_ and resets the cursor. Call it with the lock held
  // after changing rows_, restricted_ or sort_.
  void Rebuild() {
    if (!restricted_) {
      view_.resize(rows_.size());
      for (std::size_t i = 0; i < rows_.size(); ++i) view_[i] = i;
    } else {
      view_ = *restricted_;
    }
    if (!sort_.empty()) {
      // Stable, so rows equal in all keys keep the order in which they were read.
      std::stable_sort(view_.begin(), view_.end(), [&](std::size_t a, std::size_t b) {
        for (const auto& key : sort_) {
          const Prop* x = FindValue(rows_[a], key.ulPropTag);
          const Prop* y = FindValue(rows_[b], key.ulPropTag);
          int c = (!x && !y) ? 0 : !x ? 1 : !y ? -1 : CompareValues(*x, *y);  // missing last
          if (c != 0) return key.ulOrder == TABLE_SORT_DESCEND ? c > 0 : c < 0;
        }
        return false;
      });
    }
    cursor_ = 0;
  }

  // True only for a bare name search at the top level. One inside an AND or OR does not count,
  // since its siblings may need other rows. These checks also let Restrict read the string without
  // testing pointers again.
  static bool IsOneAnr(const SRestriction* res) {
    return res && res->rt == RES_PROPERTY &&
           PROP_ID(res->res.resProperty.ulPropTag) == PROP_ID(PR_ANR) &&
           res->res.resProperty.lpProp &&
           PROP_TYPE(res->res.resProperty.lpProp->ulPropTag) == PT_STRING8 &&
           res->res.resProperty.lpProp->Value.lpszA;
  }
  // Reads the rows when none were read yet, or (whole) when only those of one name were; the
  // restriction in force stays (lock held).
  void Load(bool whole) {
    if (loaded_ && !(whole && anr_)) return;
    const bool keep_restriction = anr_.has_value();
    rows_ = source_.all ? source_.all() : std::vector<TableRow>();
    loaded_ = true;
    if (keep_restriction) {
      // The restriction to one name stays in force over all rows.
      SPropValue value{};
      value.ulPropTag = PR_ANR;
      value.Value.lpszA = anr_->data();
      SRestriction res{};
      res.rt = RES_PROPERTY;
      res.res.resProperty = SPropertyRestriction{RELOP_EQ, PR_ANR, &value};
      std::vector<std::size_t> matching;
      for (std::size_t i = 0; i < rows_.size(); ++i)
        if (MatchRestriction(&res, rows_[i])) matching.push_back(i);
      // The old indices pointed into the short row list and mean nothing in the full one.
      restricted_ = std::move(matching);
      // Only now, as the restriction above points into this string.
      anr_.reset();
    }
    // Rebuild resets the cursor, but reading rows late should not move the caller, so the position
    // is put back, cut to the new length.
    const std::size_t cursor = cursor_;
    Rebuild();
    cursor_ = std::min(cursor, view_.size());
  }

  // Guards all the state below. It is not recursive, so Load and Rebuild rely on the caller's lock
  // and must not take it themselves.
  std::mutex mu_;
  std::vector<TableRow> rows_;
  std::vector<ULONG> columns_;
  RowSource source_;
  bool loaded_ = true;
  // Set while only the rows of this one ambiguous name were read.
  std::optional<std::string> anr_;
  // Unset means no restriction; an empty list means that no row matches.
  std::optional<std::vector<std::size_t>> restricted_;
  std::vector<SSortOrder> sort_;
  std::vector<std::size_t> view_;
  // Lies between 0 and view_.size(); the upper end means past the last row.
  std::size_t cursor_ = 0;
};

}  // namespace

IMAPITable* NewTable(std::vector<TableRow> rows, std::vector<ULONG> columns) {
  return new Table(std::move(rows), std::move(columns));
}

// Nothing is read here. The source's functions run during a later call with the table's lock held,
// so they must not call back into the same table, and whatever they refer to must live as long as
// it does.
IMAPITable* NewTable(RowSource source, std::vector<ULONG> columns) {
  return new Table(std::move(source), std::move(columns));
}

}  // namespace platform::mapi
