// Internals shared by the MAPI layer's sources: property values as stored, the profile
// database, entry ids, and the reference-counted object base. Not for use outside platform/mapi.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/mapi/mapi_interfaces.h"

namespace platform::mapi {

// One property value as kept: its full tag and its bytes (fixed-size types in memory layout,
// texts without terminator, binaries as they are, multi-valued as count + length-prefixed).
struct Prop {
  ULONG tag = 0;
  std::string data;
};
using PropMap = std::map<ULONG, Prop>;  // keyed by property id

bool IsVariableType(ULONG type);
// SPropValue -> Prop; MAPI_E_INVALID_TYPE for types we do not keep.
HRESULT EncodeValue(const SPropValue& value, Prop* out);
// Prop -> SPropValue; texts and binaries are allocated with MAPIAllocateMore on `parent`.
HRESULT DecodeValue(const Prop& prop, void* parent, SPropValue* out);
Prop MakeLong(ULONG tag, LONG v);
Prop MakeBool(ULONG tag, bool v);
Prop MakeString(ULONG tag, const std::string& v);
Prop MakeBinary(ULONG tag, const std::string& v);
LONG PropLong(const Prop& p);
std::string PropText(const Prop& p);  // texts and binaries: the bytes
// A buffer from MAPIAllocateBuffer holding `values` (texts chained to it).
HRESULT BuildPropArray(const std::vector<Prop>& values, ULONG* count, LPSPropValue* out);
// Serialises a whole property map (storage files, recipient rows).
std::string EncodePropList(const std::vector<Prop>& props);
bool DecodePropList(const std::string& bytes, std::vector<Prop>* props);
// Case-insensitive windows-1252 comparison of texts.
int CompareTextNoCase(const std::string& a, const std::string& b);
std::string UpperText(std::string s);

// ---- entry ids ----
enum class EntryKind : ULONG {
  kStore = 10,
  kFolder = 11,
  kMessage = 12,
  kStatus = 13,
  kAbRoot = 20,
  kAbPab = 21,
  kAbFolder = 22,
  kAbMailUser = 23,
  kAbDistList = 24,
  kOneOff = 30,
};
struct EntryRef {
  EntryKind kind = EntryKind::kStore;
  std::int64_t id = 0;
};
std::string MakeEntryId(EntryKind kind, std::int64_t id);
std::optional<EntryRef> ParseEntryId(ULONG cb, const BYTE* bytes);
struct OneOff {
  std::string name, type, address;
  bool no_rich_info = false;
};
std::string MakeOneOffId(const OneOff& one_off);
std::optional<OneOff> ParseOneOffId(ULONG cb, const BYTE* bytes);

// ---- the profile database ----
enum ObjectKind : int { kKindStore = 0, kKindFolder = 1, kKindMessage = 2, kKindAssociated = 3 };

// Private properties the store keeps for itself.
#define PR_KR_INBOX_ENTRYID PROP_TAG(PT_BINARY, 0x67F0)
#define PR_KR_DL_MEMBERS PROP_TAG(PT_MV_BINARY, 0x67F1)
#define PR_KR_AB_FOLDER_ENTRYID PROP_TAG(PT_BINARY, 0x6610)
#define PR_KR_AB_CONTACT_ENTRYID PROP_TAG(PT_BINARY, 0x6670)

struct AnrFolder;

// One connection per profile and process; every call takes the lock. Other processes share
// the file through SQLite's own locking (WAL, busy timeout).
class ProfileDb {
 public:
  static std::shared_ptr<ProfileDb> Open(const std::string& profile, bool create);
  ~ProfileDb();

  std::recursive_mutex& mutex() { return mu_; }
  sqlite3* db() { return db_; }
  bool Exec(const char* sql);
  std::int64_t InsertObject(std::int64_t store, std::int64_t parent, int kind, bool saved);
  bool LoadProps(std::int64_t obj, PropMap* props);
  bool WriteProps(std::int64_t obj, const PropMap& props);  // replaces all
  bool SetProp(std::int64_t obj, const Prop& p);
  bool DeleteObject(std::int64_t obj);  // with its children
  struct ObjectRow {
    std::int64_t id = 0, store = 0, parent = 0;
    int kind = 0;
    bool saved = false;
    std::int64_t version = 0;
  };
  // Changes whenever the database changed, by this connection or another process's.
  std::pair<std::int64_t, std::int64_t> ChangeStamp();
  std::optional<ObjectRow> GetObject(std::int64_t obj);
  // Saved ones only. A read that fails (a damaged file) sets *failed when given: a table built
  // from the rows read so far would show a store or folder emptier than it is.
  std::vector<ObjectRow> Children(std::int64_t parent, int kind, bool* failed = nullptr);
  std::vector<std::int64_t> Stores(bool* failed = nullptr);
  bool LoadRecipients(std::int64_t obj, std::vector<PropMap>* rows);
  // Named properties: the id of a name, 0 when unknown (created when asked).
  ULONG NamedId(const GUID& guid, ULONG kind, LONG lid, const std::string& name, bool create);
  bool NameOf(ULONG id, GUID* guid, ULONG* kind, LONG* lid, std::string* name);

 private:
  sqlite3* db_ = nullptr;
  std::recursive_mutex mu_;

 public:
  // Per-folder values kept until the database changes (the address book's name index).
  template <class T>
  struct Kept {
    std::pair<std::int64_t, std::int64_t> stamp{-1, -1};
    std::shared_ptr<const T> value;
  };
  std::map<std::int64_t, Kept<AnrFolder>> anr_folders;  // under mutex()
};

// Hooks (see mapi_testing.h).
struct Hooks {
  std::atomic<std::size_t> inline_limit{16384};
  std::atomic<int> save_conflicts{0};
  std::atomic<bool> refuse_names{false};
  std::atomic<std::size_t> alloc_limit{0};
  std::atomic<int> flush_count{0};
  std::atomic<ULONG> last_flush_flags{0};
  std::atomic<int> failing_commits{0};
};
Hooks& GetHooks();
bool MapiInitialized();

// ---- objects ----
// Reference counting and QueryInterface over a list of IIDs.
template <class Primary>
class ComObject : public Primary {
 public:
  virtual ~ComObject() = default;
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || Answers(riid)) {
      *ppv = static_cast<Primary*>(this);
      this->AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // True for every IID this object answers as Primary.
  virtual bool Answers(REFIID riid) const = 0;

 private:
  std::atomic<ULONG> refs_{1};
};

// Holds a reference; released when destroyed.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* p) : p_(p) {}  // takes over a reference
  Ref(const Ref& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  Ref& operator=(const Ref& o) {
    if (o.p_) o.p_->AddRef();
    if (p_) p_->Release();
    p_ = o.p_;
    return *this;
  }
  ~Ref() {
    if (p_) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** put() {
    if (p_) p_->Release();
    p_ = nullptr;
    return &p_;
  }
  T* detach() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Last-error text of an object (GetLastError).
HRESULT MakeMapiError(HRESULT hr, const std::string& text, ULONG flags, LPMAPIERROR* out);

// A table over rows taken when it is made.
using TableRow = PropMap;
IMAPITable* NewTable(std::vector<TableRow> rows, std::vector<ULONG> columns);
bool MatchRestriction(const SRestriction* res, const TableRow& row);

// A stream over bytes; `commit` receives the bytes on Commit (and on Release when changed).
// `owner` (may be null) is kept alive while the stream lives.
IStream* NewMemoryStream(std::string bytes, bool writable,
                         std::function<HRESULT(const std::string&)> commit, IUnknown* owner);

// Writes the properties of a message-like object into a SPropValue array for GetProps.
HRESULT AnswerGetProps(const PropMap& props, LPSPropTagArray tags, ULONG flags, ULONG* count,
                       LPSPropValue* out);

// Objects of the store (store.cpp, address_book.cpp).
IMsgStore* NewStoreObject(std::shared_ptr<ProfileDb> db, std::int64_t store, bool writable);
HRESULT OpenStoreEntry(std::shared_ptr<ProfileDb> db, const EntryRef& ref, LPCIID iid, ULONG flags,
                       ULONG* type, LPUNKNOWN* out);
IAddrBook* NewAddressBook(std::shared_ptr<ProfileDb> db);
HRESULT OpenAbEntry(std::shared_ptr<ProfileDb> db, ULONG cb, LPENTRYID id, LPCIID iid, ULONG flags,
                    ULONG* type, LPUNKNOWN* out);
IMAPIStatus* NewSpoolerStatus();
// The rows of the address book's search over the contacts (ResolveName, PR_ANR).
std::vector<TableRow> AbContactRows(ProfileDb& db, std::int64_t folder);
std::vector<std::int64_t> ContactFolders(ProfileDb& db);
bool AnrMatches(const std::string& wanted, const TableRow& row);
// The row's value of the tag (any type for PT_UNSPECIFIED), or null.
const Prop* FindValue(const TableRow& row, ULONG tag);

// The names ambiguous name resolution looks at, of the contacts and lists of one folder, in
// entry order: upper case, with the display name's words.
struct AnrName {
  std::int64_t message = 0;
  bool has_name = false, has_email = false;
  std::string name, email;                                     // upper case
  std::vector<std::pair<std::uint32_t, std::uint32_t>> words;  // start, length in name
};
struct AnrFolder {
  std::vector<AnrName> entries;
};
// The text ambiguous name resolution looks for: trimmed of blanks, upper case; "" matches
// nothing.
std::string AnrWanted(const std::string& text);
bool AnrNameMatches(const std::string& wanted, const AnrName& name);
AnrName MakeAnrName(std::int64_t message, const Prop* name, const Prop* email);
// Read once per change of the database; shared by the callers.
std::shared_ptr<const AnrFolder> AnrFolderOf(ProfileDb& db, std::int64_t folder);
// The address book's rows of the folder's entries whose names the text may match.
std::vector<TableRow> AbContactRowsMatching(ProfileDb& db, std::int64_t folder,
                                            const std::string& text);

// A table whose rows are read when first needed; a restriction to one ambiguous name that
// comes first reads only the rows `matching` gives for it (every row it matches, perhaps more).
struct RowSource {
  std::function<std::vector<TableRow>()> all;
  std::function<std::vector<TableRow>(const std::string& anr)> matching;
};
IMAPITable* NewTable(RowSource source, std::vector<ULONG> columns);

// The storage file's message (storage_file.cpp) and a generic in-memory message base.
HRESULT OpenFileMessage(IStorage* storage, LPMESSAGE* out);

}  // namespace platform::mapi
