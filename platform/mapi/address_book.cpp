// The address book over the profile's contact folders: root, "Outlook Address Book",
// one container per contact folder, mail users, distribution lists and one-off entries.
#include <cstdio>
#include <cstring>

#include "platform/controls/interaction.h"
#include "platform/mapi/address_book_ui.h"
#include "platform/mapi/prop_object.h"

namespace platform::mapi {

namespace {

// Serves contact messages stored in the profile database as MAPI address book objects. Rows are
// built from the stored properties by AbRowFor, or from the entry id alone by OneOffRow, and then
// go into tables, dialog entries or opened objects. OpenAbEntry is where entry ids turn into
// objects: it picks the class by the kind inside the id and hands out one reference. Name searches
// go through a per-folder index of names kept in ProfileDb, valid for as long as the database's
// change stamp stays the same. Objects and lazy tables share ownership of the ProfileDb, so it
// lives as long as they do.
constexpr const char* kPabName = "Outlook Address Book";

// Compares the whole class without regard to case, so a derived class such as
// "IPM.DistList.Custom" does not count as a list. A message without a class counts as neither list
// nor contact.
bool IsDistListClass(const PropMap& props) {
  auto it = props.find(PROP_ID(PR_MESSAGE_CLASS));
  return it != props.end() && CompareTextNoCase(it->second.data, "IPM.DistList") == 0;
}
// Accepts lists as well as contacts; callers that need to tell them apart ask IsDistListClass
// afterwards.
bool IsContactClass(const PropMap& props) {
  auto it = props.find(PROP_ID(PR_MESSAGE_CLASS));
  return it != props.end() && (CompareTextNoCase(it->second.data, "IPM.Contact") == 0 ||
                               CompareTextNoCase(it->second.data, "IPM.DistList") == 0);
}

// Looks up by property id, ignoring the type half of the tag, and returns the raw bytes. That is
// why EntryOf can use it for the binary PR_ENTRYID too. A missing property and an empty one both
// give an empty string.
std::string Text(const PropMap& row, ULONG tag) {
  auto it = row.find(PROP_ID(tag));
  return it == row.end() ? std::string() : it->second.data;
}

// The address-book view of one contact or list message.
std::optional<TableRow> AbRowFor(ProfileDb& db, std::int64_t message) {
  // Unsaved messages and objects of other kinds yield no row, so a stale id in a list or a name
  // index simply drops out.
  auto obj = db.GetObject(message);
  if (!obj || obj->kind != kKindMessage || !obj->saved) return std::nullopt;
  TableRow row;
  // The stored properties come first and the address book's own values are laid over them, so an
  // entry id or object type stored on the message never shows through.
  db.LoadProps(message, &row);
  if (!IsContactClass(row)) return std::nullopt;
  bool list = IsDistListClass(row);
  std::string eid = MakeEntryId(list ? EntryKind::kAbDistList : EntryKind::kAbMailUser, message);
  // One id serves as entry id, record key and instance key. It carries the message's database id
  // and whether it is a contact or a list, which OpenAbEntry checks again when the entry is
  // opened.
  row[PROP_ID(PR_ENTRYID)] = MakeBinary(PR_ENTRYID, eid);
  row[PROP_ID(PR_RECORD_KEY)] = MakeBinary(PR_RECORD_KEY, eid);
  row[PROP_ID(PR_INSTANCE_KEY)] = MakeBinary(PR_INSTANCE_KEY, eid);
  // The same message under its ordinary message id, so a caller can get from the address book
  // entry back to the contact in its folder.
  row[PROP_ID(PR_KR_AB_CONTACT_ENTRYID)] =
      MakeBinary(PR_KR_AB_CONTACT_ENTRYID, MakeEntryId(EntryKind::kMessage, message));
  row[PROP_ID(PR_STORE_ENTRYID)] =
      MakeBinary(PR_STORE_ENTRYID, MakeEntryId(EntryKind::kStore, obj->store));
  row[PROP_ID(PR_PARENT_ENTRYID)] =
      MakeBinary(PR_PARENT_ENTRYID, MakeEntryId(EntryKind::kFolder, obj->parent));
  row[PROP_ID(PR_DISPLAY_TYPE)] =
      MakeLong(PR_DISPLAY_TYPE, list ? DT_PRIVATE_DISTLIST : DT_MAILUSER);
  row[PROP_ID(PR_OBJECT_TYPE)] = MakeLong(PR_OBJECT_TYPE, list ? MAPI_DISTLIST : MAPI_MAILUSER);
  // Only a missing address type is filled in; a stored one is kept, even an empty one. This has to
  // happen before the search key below, which reads the type back from the row.
  if (!row.count(PROP_ID(PR_ADDRTYPE)))
    row[PROP_ID(PR_ADDRTYPE)] = MakeString(PR_ADDRTYPE, list ? "MAPIPDL" : "SMTP");
  if (!row.count(PROP_ID(PR_NORMALIZED_SUBJECT)) && row.count(PROP_ID(PR_DISPLAY_NAME)))
    row[PROP_ID(PR_NORMALIZED_SUBJECT)] =
        MakeString(PR_NORMALIZED_SUBJECT, Text(row, PR_DISPLAY_NAME));
  // Type, colon and address in upper case plus one null byte. A list with neither type nor address
  // stored gets "MAPIPDL:" and the null. OneOffRow builds its key the same way, so equal type and
  // address give equal keys whatever their case.
  std::string key = UpperText(Text(row, PR_ADDRTYPE) + ":" + Text(row, PR_EMAIL_ADDRESS));
  row[PROP_ID(PR_SEARCH_KEY)] = MakeBinary(PR_SEARCH_KEY, key + std::string(1, '\0'));
  return row;
}

// Builds the row from the decoded id alone, without the database. The id passed in is stored
// unchanged, so the caller gets back the same bytes it opened. There are no store, parent or
// contact ids, because no message stands behind the entry.
TableRow OneOffRow(const OneOff& o, const std::string& eid) {
  TableRow row;
  row[PROP_ID(PR_ENTRYID)] = MakeBinary(PR_ENTRYID, eid);
  row[PROP_ID(PR_RECORD_KEY)] = MakeBinary(PR_RECORD_KEY, eid);
  row[PROP_ID(PR_INSTANCE_KEY)] = MakeBinary(PR_INSTANCE_KEY, eid);
  row[PROP_ID(PR_DISPLAY_NAME)] = MakeString(PR_DISPLAY_NAME, o.name);
  row[PROP_ID(PR_ADDRTYPE)] = MakeString(PR_ADDRTYPE, o.type);
  row[PROP_ID(PR_EMAIL_ADDRESS)] = MakeString(PR_EMAIL_ADDRESS, o.address);
  row[PROP_ID(PR_DISPLAY_TYPE)] = MakeLong(PR_DISPLAY_TYPE, DT_MAILUSER);
  row[PROP_ID(PR_OBJECT_TYPE)] = MakeLong(PR_OBJECT_TYPE, MAPI_MAILUSER);
  row[PROP_ID(PR_SEARCH_KEY)] =
      MakeBinary(PR_SEARCH_KEY, UpperText(o.type + ":" + o.address) + std::string(1, '\0'));
  return row;
}

// Gives an empty string when the folder has no display name.
std::string FolderName(ProfileDb& db, std::int64_t folder) {
  PropMap props;
  db.LoadProps(folder, &props);
  return Text(props, PR_DISPLAY_NAME);
}

// Missing texts become empty strings, while missing numbers keep the defaults of AddressEntry. A
// row from AbRowFor normally has no recipient type, so such an entry starts out as a MAPI_TO
// recipient.
AddressEntry EntryOf(const TableRow& row) {
  AddressEntry e;
  e.entry_id = Text(row, PR_ENTRYID);
  e.display_name = Text(row, PR_DISPLAY_NAME);
  e.address_type = Text(row, PR_ADDRTYPE);
  e.email_address = Text(row, PR_EMAIL_ADDRESS);
  if (auto it = row.find(PROP_ID(PR_RECIPIENT_TYPE)); it != row.end())
    e.recipient_type = static_cast<ULONG>(PropLong(it->second));
  if (auto it = row.find(PROP_ID(PR_DISPLAY_TYPE)); it != row.end())
    e.display_type = static_cast<ULONG>(PropLong(it->second));
  if (auto it = row.find(PROP_ID(PR_OBJECT_TYPE)); it != row.end())
    e.object_type = static_cast<ULONG>(PropLong(it->second));
  return e;
}

// Null when there is no provider or when it does not derive from AddressBookUi; callers then take
// the default answer. It is asked anew for each dialog, so a provider changed in between takes
// effect.
AddressBookUi* Ui() {
  return dynamic_cast<AddressBookUi*>(platform::GetInteractionProvider());
}

// Common base of the address book's objects: keeps the database alive and passes named-property
// lookups on to it, so names map to the same ids here as elsewhere in the profile.
template <class I>
class AbObject : public PropObject<I> {
 public:
  explicit AbObject(std::shared_ptr<ProfileDb> db) : db_(std::move(db)) {}
  ULONG MapName(const GUID& guid, ULONG kind, LONG lid, const std::string& name,
                bool create) override {
    return db_->NamedId(guid, kind, lid, name, create);
  }
  bool NameOf(ULONG id, GUID* guid, ULONG* kind, LONG* lid, std::string* name) override {
    return db_->NameOf(id, guid, kind, lid, name);
  }

 protected:
  // Address-book entries are read here; contacts change in their folders.
  bool Writable() const override { return false; }
  bool IsComputed(ULONG) const override { return false; }
  std::shared_ptr<ProfileDb> db_;
};

// MAPI_MODIFY is accepted although the objects are read-only: Writable decides about changes, not
// the open flags.
constexpr ULONG kAbOpenFlags = MAPI_MODIFY | MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS;
// The columns a contents table starts with. A column added here must also be supplied by AbRowFor
// and OneOffRow, or its cells have no value.
const std::vector<ULONG> kAbColumns = {PR_ENTRYID,       PR_DISPLAY_NAME, PR_ADDRTYPE,
                                       PR_EMAIL_ADDRESS, PR_DISPLAY_TYPE, PR_OBJECT_TYPE,
                                       PR_INSTANCE_KEY};

// A contact or a one-off entry. Its properties are a snapshot taken when it is opened; later edits
// of the contact do not reach an open object.
class MailUser final : public AbObject<IMailUser> {
 public:
  MailUser(std::shared_ptr<ProfileDb> db, TableRow row) : AbObject(std::move(db)) {
    props_ = std::move(row);
  }

 protected:
  bool Answers(REFIID riid) const override {
    return riid == IID_IMailUser || riid == IID_IMAPIProp;
  }
};

// Containers: the root, the "Outlook Address Book", a contact folder, or a distribution list.
template <class I>
class Container final : public AbObject<I> {
 public:
  // The kind decides what the tables contain and which interface is answered, so it must fit the
  // template argument: IDistList goes with kAbDistList, IABContainer with the root, the address
  // book and the contact folders. The id is 0 for the two that have no database object.
  Container(std::shared_ptr<ProfileDb> db, EntryKind kind, std::int64_t id, TableRow props)
      : AbObject<I>(std::move(db)), kind_(kind), id_(id) {
    this->props_ = std::move(props);
  }

  STDMETHODIMP GetContentsTable(ULONG flags, LPMAPITABLE* out) override {
    if (!out) return MAPI_E_INVALID_PARAMETER;
    if (flags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    if (flags & ~MAPI_DEFERRED_ERRORS) return MAPI_E_UNKNOWN_FLAGS;
    if (kind_ == EntryKind::kAbFolder) {
      // Read when first needed; a search for one name reads only the entries it may match.
      std::shared_ptr<ProfileDb> db = this->db_;
      // The callbacks hold copies of the database pointer and the folder id rather than this
      // container, so the table goes on working after the container is released.
      const std::int64_t folder = id_;
      RowSource source;
      source.all = [db, folder] { return AbContactRows(*db, folder); };
      source.matching = [db, folder](const std::string& anr) {
        return AbContactRowsMatching(*db, folder, anr);
      };
      *out = NewTable(std::move(source), kAbColumns);
      return S_OK;
    }
    // Lists are read at once, unlike folders. For the root and the "Outlook Address Book" the
    // table stays empty, as their children are containers and appear in the hierarchy table.
    std::vector<TableRow> rows;
    if (kind_ == EntryKind::kAbDistList) rows = MemberRows();
    *out = NewTable(std::move(rows), kAbColumns);
    return S_OK;
  }
  STDMETHODIMP GetHierarchyTable(ULONG flags, LPMAPITABLE* out) override {
    if (!out) return MAPI_E_INVALID_PARAMETER;
    if (flags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    if (flags & ~(MAPI_DEFERRED_ERRORS | 0x1u /* CONVENIENT_DEPTH */)) return MAPI_E_UNKNOWN_FLAGS;
    std::vector<TableRow> rows;
    // With three contact folders, the root gives one row without CONVENIENT_DEPTH and four with
    // it: the "Outlook Address Book" and then the folders. The "Outlook Address Book" itself gives
    // the three folders either way, and folders and lists give none.
    if (kind_ == EntryKind::kAbRoot) rows.push_back(PabRow());
    if (kind_ == EntryKind::kAbPab || (kind_ == EntryKind::kAbRoot && (flags & 0x1u)))
      for (auto folder : ContactFolders(*this->db_)) rows.push_back(FolderRow(*this->db_, folder));
    *out = NewTable(std::move(rows), {PR_ENTRYID, PR_DISPLAY_NAME, PR_DISPLAY_TYPE, PR_OBJECT_TYPE,
                                      PR_CONTAINER_FLAGS});
    return S_OK;
  }
  STDMETHODIMP OpenEntry(ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, ULONG* type,
                         LPUNKNOWN* out) override {
    return OpenAbEntry(this->db_, cb, eid, iid, flags, type, out);
  }

  // Static because OpenAbEntry uses the same row as the properties of the opened container, which
  // keeps the table and the object in agreement.
  static TableRow PabRow() {
    TableRow row;
    std::string eid = MakeEntryId(EntryKind::kAbPab, 0);
    row[PROP_ID(PR_ENTRYID)] = MakeBinary(PR_ENTRYID, eid);
    row[PROP_ID(PR_INSTANCE_KEY)] = MakeBinary(PR_INSTANCE_KEY, eid);
    row[PROP_ID(PR_DISPLAY_NAME)] = MakeString(PR_DISPLAY_NAME, kPabName);
    row[PROP_ID(PR_DISPLAY_TYPE)] = MakeLong(PR_DISPLAY_TYPE, DT_NOT_SPECIFIC);
    row[PROP_ID(PR_OBJECT_TYPE)] = MakeLong(PR_OBJECT_TYPE, MAPI_ABCONT);
    row[PROP_ID(PR_CONTAINER_FLAGS)] = MakeLong(PR_CONTAINER_FLAGS, 0x2 /* AB_SUBCONTAINERS */);
    return row;
  }
  // Serves as hierarchy row, search path row and property set of an opened folder. The address
  // book id and the ordinary folder id are both included, so callers can move between the two
  // views.
  static TableRow FolderRow(ProfileDb& db, std::int64_t folder) {
    TableRow row;
    std::string eid = MakeEntryId(EntryKind::kAbFolder, folder);
    auto obj = db.GetObject(folder);
    row[PROP_ID(PR_ENTRYID)] = MakeBinary(PR_ENTRYID, eid);
    row[PROP_ID(PR_INSTANCE_KEY)] = MakeBinary(PR_INSTANCE_KEY, eid);
    row[PROP_ID(PR_DISPLAY_NAME)] = MakeString(PR_DISPLAY_NAME, FolderName(db, folder));
    row[PROP_ID(PR_DISPLAY_TYPE)] = MakeLong(PR_DISPLAY_TYPE, DT_NOT_SPECIFIC);
    row[PROP_ID(PR_OBJECT_TYPE)] = MakeLong(PR_OBJECT_TYPE, MAPI_ABCONT);
    row[PROP_ID(PR_CONTAINER_FLAGS)] = MakeLong(PR_CONTAINER_FLAGS, 0x1 /* AB_RECIPIENTS */);
    row[PROP_ID(PR_KR_AB_FOLDER_ENTRYID)] =
        MakeBinary(PR_KR_AB_FOLDER_ENTRYID, MakeEntryId(EntryKind::kFolder, folder));
    // The store id is left out when the folder object cannot be found; the other values do not
    // depend on it.
    if (obj)
      row[PROP_ID(PR_STORE_ENTRYID)] =
          MakeBinary(PR_STORE_ENTRYID, MakeEntryId(EntryKind::kStore, obj->store));
    // Counts the entries of the name index, that is saved contacts and lists, and not other
    // messages in the folder. Asking for it fills the index when it is out of date, so the first
    // row of a large folder costs a pass over it.
    row[PROP_ID(PR_CONTENT_COUNT)] =
        MakeLong(PR_CONTENT_COUNT, static_cast<LONG>(AnrFolderOf(db, folder)->entries.size()));
    return row;
  }

 protected:
  bool Answers(REFIID riid) const override {
    // A list answers IDistList but not IABContainer, and the other containers the reverse, so a
    // caller can tell them apart by the interface.
    if (riid == IID_IMAPIContainer || riid == IID_IMAPIProp) return true;
    return kind_ == EntryKind::kAbDistList ? riid == IID_IDistList : riid == IID_IABContainer;
  }

 private:
  // The members as they are stored; a list that holds itself lists itself once, and expanding
  // it is up to the caller (entry ids are stable, so a caller can see it again).
  std::vector<TableRow> MemberRows() {
    std::vector<TableRow> rows;
    PropMap props = this->Stored();
    auto it = props.find(PROP_ID(PR_KR_DL_MEMBERS));
    // A list without a members property is an empty list, not an error.
    if (it == props.end()) return rows;
    SPropValue v;
    void* holder = nullptr;
    // The decoded array is allocated with this buffer as its parent, so the single MAPIFreeBuffer
    // after the loop releases everything. The entries may not be used past that call; the rows
    // hold their own copies.
    if (FAILED(MAPIAllocateBuffer(8, &holder))) return rows;
    if (SUCCEEDED(DecodeValue(it->second, holder, &v))) {
      for (ULONG i = 0; i < v.Value.MVbin.cValues; ++i) {
        const SBinary& b = v.Value.MVbin.lpbin[i];
        // Copied because the row for a one-off member keeps the original id bytes.
        std::string eid(reinterpret_cast<const char*>(b.lpb), b.cb);
        if (auto ref = ParseEntryId(b.cb, b.lpb)) {
          // Members that are profile entries are read from their messages now, so they show
          // current names and addresses. A member whose message is gone is skipped, as is an id of
          // another kind, such as a folder.
          if (ref->kind == EntryKind::kAbMailUser || ref->kind == EntryKind::kAbDistList)
            if (auto row = AbRowFor(*this->db_, ref->id)) rows.push_back(*row);
        } else if (auto one_off = ParseOneOffId(b.cb, b.lpb)) {
          rows.push_back(OneOffRow(*one_off, eid));
        }
      }
    }
    MAPIFreeBuffer(holder);
    return rows;
  }

  EntryKind kind_;
  std::int64_t id_;
};

class AddressBook final : public AbObject<IAddrBook> {
 public:
  explicit AddressBook(std::shared_ptr<ProfileDb> db) : AbObject(std::move(db)) {}

  STDMETHODIMP OpenEntry(ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags, ULONG* type,
                         LPUNKNOWN* out) override {
    return OpenAbEntry(db_, cb, eid, iid, flags, type, out);
  }
  // The new id carries name, type, address and the rich text choice in itself. Nothing is written
  // to the profile, and opening the id needs no stored object. The caller frees the id with
  // MAPIFreeBuffer.
  STDMETHODIMP CreateOneOff(LPSTR name, LPSTR type, LPSTR address, ULONG flags, ULONG* cb,
                            LPENTRYID* eid) override {
    if (!cb || !eid || !name || !type || !address) return MAPI_E_INVALID_PARAMETER;
    *cb = 0;
    *eid = nullptr;
    if (flags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    if (flags & ~MAPI_SEND_NO_RICH_INFO) return MAPI_E_UNKNOWN_FLAGS;
    std::string bytes = MakeOneOffId({name, type, address, (flags & MAPI_SEND_NO_RICH_INFO) != 0});
    return HandOutBytes(bytes, cb, eid);
  }
  STDMETHODIMP ResolveName(ULONG_PTR, ULONG flags, LPSTR, LPADRLIST list) override {
    if (!list) return MAPI_E_INVALID_PARAMETER;
    if (flags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    if (flags & ~(MAPI_DIALOG | 0x1u /* EMS_AB_ADDRESS_LOOKUP */)) return MAPI_E_UNKNOWN_FLAGS;
    // Read once for the whole list. The hits below point into this vector, so it must not change
    // while they are in use.
    std::vector<TableRow> everyone = AllRows();
    HRESULT result = S_OK;
    for (ULONG i = 0; i < list->cEntries; ++i) {
      ADRENTRY& entry = list->aEntries[i];
      // An entry that has an entry id counts as resolved and is left alone, so calling again with
      // the same list only works on the names still open. An entry without a display name is
      // passed over and does not affect the result.
      if (PpropFindProp(entry.rgPropVals, entry.cValues, PR_ENTRYID)) continue;
      LPSPropValue name = PpropFindProp(entry.rgPropVals, entry.cValues, PR_DISPLAY_NAME);
      if (!name || !name->Value.lpszA) continue;
      std::string wanted = name->Value.lpszA;
      std::vector<const TableRow*> hits, exact;
      for (const auto& row : everyone) {
        if (!AnrMatches(wanted, row)) continue;
        hits.push_back(&row);
        if (CompareTextNoCase(Text(row, PR_DISPLAY_NAME), wanted) == 0) exact.push_back(&row);
      }
      // One exact name beats the partial matches: if "Team" finds both "Team" and "Team North",
      // the first is taken without asking. When two entries are both called "Team", all the hits
      // stay and the name is ambiguous.
      if (exact.size() == 1) hits = exact;
      if (hits.empty()) {
        // The loop goes on, so the remaining names still get resolved. Not found outranks
        // ambiguous: it overwrites an earlier MAPI_E_AMBIGUOUS_RECIP, which in turn is only set
        // over S_OK.
        result = MAPI_E_NOT_FOUND;
        continue;
      }
      const TableRow* chosen = hits.front();
      if (hits.size() > 1) {
        if (!(flags & MAPI_DIALOG)) {
          if (result == S_OK) result = MAPI_E_AMBIGUOUS_RECIP;
          continue;
        }
        std::vector<AddressEntry> candidates;
        // Keeps the order of hits, because the index that comes back is used to pick from hits.
        for (const auto* h : hits) candidates.push_back(EntryOf(*h));
        int pick = 0;
        if (AddressBookUi* ui = Ui()) {
          pick = ui->ChooseAmbiguous(wanted, candidates);
        } else {
          std::fprintf(stderr, "mapi: nobody to ask which \"%s\" is meant; taking the first\n",
                       wanted.c_str());
        }
        // Any index outside the candidates, -1 included, cancels the whole call. Entries replaced
        // earlier in the loop keep their new values.
        if (pick < 0 || pick >= static_cast<int>(hits.size())) return MAPI_E_USER_CANCEL;
        chosen = hits[static_cast<std::size_t>(pick)];
      }
      if (HRESULT hr = ReplaceEntry(&entry, *chosen); FAILED(hr)) return hr;
    }
    return result;
  }
  // Turns the caller's parameters and list into a request, gets an answer from the provider or the
  // default, and builds a new list from it. The caller's list is replaced only once the new one is
  // complete; cancel and failure leave it as it was.
  STDMETHODIMP Address(ULONG_PTR*, LPADRPARM params, LPADRLIST* list) override {
    if (!params || !list) return MAPI_E_INVALID_PARAMETER;
    if (params->ulFlags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    if (!(params->ulFlags & DIALOG_MODAL)) return MAPI_E_NO_SUPPORT;
    AddressDialogRequest request;
    if (params->lpszCaption) request.caption = params->lpszCaption;
    if (params->lpszDestWellsTitle) request.wells_title = params->lpszDestWellsTitle;
    request.focus = params->nDestFieldFocus;
    request.flags = params->ulFlags;
    // One title and one type per well, so both vectors have cDestFields elements. Missing titles
    // become empty strings and missing types MAPI_TO.
    for (ULONG i = 0; i < params->cDestFields; ++i) {
      request.well_titles.push_back(
          params->lppszDestTitles && params->lppszDestTitles[i] ? params->lppszDestTitles[i] : "");
      request.well_types.push_back(params->lpulDestComps ? params->lpulDestComps[i] : MAPI_TO);
    }
    if (*list) {
      for (ULONG i = 0; i < (*list)->cEntries; ++i) {
        const ADRENTRY& e = (*list)->aEntries[i];
        TableRow row;
        for (ULONG v = 0; v < e.cValues && e.rgPropVals; ++v) {
          Prop p;
          // Error values and values that cannot be encoded are dropped one by one. An entry with
          // no usable value at all is not passed to the dialog.
          if (PROP_TYPE(e.rgPropVals[v].ulPropTag) != PT_ERROR &&
              SUCCEEDED(EncodeValue(e.rgPropVals[v], &p)))
            row[PROP_ID(p.tag)] = p;
        }
        if (!row.empty()) request.current.push_back(EntryOf(row));
      }
    }
    for (const auto& row : AllRows()) request.available.push_back(EntryOf(row));
    AddressDialogAnswer answer;
    if (AddressBookUi* ui = Ui()) {
      answer = ui->AnswerAddress(request);
    } else {
      std::fprintf(stderr, "mapi: nobody to answer the address book dialog; OK\n");
      answer.chosen = request.current;
    }
    // Checked before ok, so a dialog that could not be shown reports its own code rather than a
    // cancel.
    if (FAILED(answer.failure)) return answer.failure;
    if (!answer.ok) return MAPI_E_USER_CANCEL;
    if (params->cDestFields == 0) return S_OK;  // a browse-only dialog hands nothing back
    LPADRLIST result = nullptr;
    std::size_t n = answer.chosen.size();
    // Room for at least one entry, so an empty choice still yields a valid list with cEntries 0.
    if (HRESULT hr = MAPIAllocateBuffer(static_cast<ULONG>(CbNewADRLIST(n ? n : 1)),
                                        reinterpret_cast<void**>(&result));
        FAILED(hr))
      return hr;
    // Counts only finished entries and goes up after each BuildPropArray. When one fails,
    // FreePadrlist releases exactly the arrays built so far and does not touch the uninitialised
    // rest.
    result->cEntries = 0;
    for (const auto& c : answer.chosen) {
      std::vector<Prop> values = {MakeBinary(PR_ENTRYID, c.entry_id),
                                  MakeLong(PR_RECIPIENT_TYPE, static_cast<LONG>(c.recipient_type)),
                                  MakeString(PR_DISPLAY_NAME, c.display_name),
                                  MakeString(PR_ADDRTYPE, c.address_type),
                                  MakeString(PR_EMAIL_ADDRESS, c.email_address),
                                  MakeLong(PR_DISPLAY_TYPE, static_cast<LONG>(c.display_type)),
                                  MakeLong(PR_OBJECT_TYPE, static_cast<LONG>(c.object_type))};
      ADRENTRY& e = result->aEntries[result->cEntries];
      e.ulReserved1 = 0;
      if (HRESULT hr = BuildPropArray(values, &e.cValues, &e.rgPropVals); FAILED(hr)) {
        FreePadrlist(result);
        return hr;
      }
      ++result->cEntries;
    }
    // The old list goes last, when nothing can fail any more, so the caller always holds exactly
    // one valid list.
    FreePadrlist(*list);
    *list = result;
    return S_OK;
  }
  STDMETHODIMP Details(ULONG_PTR*, LPFNDISMISS, LPVOID, ULONG cb, LPENTRYID eid, LPFNBUTTON, LPVOID,
                       LPSTR, ULONG flags) override {
    if (flags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    if (!(flags & DIALOG_MODAL)) return MAPI_E_NO_SUPPORT;
    LPUNKNOWN unk = nullptr;
    ULONG type = 0;
    // No interface is asked for, so the entry comes back under its primary one. Those are all
    // derived from IMAPIProp, which the cast below relies on.
    if (HRESULT hr = OpenAbEntry(db_, cb, eid, nullptr, 0, &type, &unk); FAILED(hr)) return hr;
    auto* prop = static_cast<IMAPIProp*>(static_cast<IUnknown*>(unk));
    DetailsRequest request;
    // The values are copied into the request before the Release below, which may destroy the
    // object.
    if (auto* core = dynamic_cast<PropCore*>(static_cast<IUnknown*>(unk)))
      request.entry = EntryOf(core->View());
    prop->Release();
    if (AddressBookUi* ui = Ui()) return ui->AnswerDetails(request) ? S_OK : MAPI_E_USER_CANCEL;
    std::fprintf(stderr, "mapi: nobody to answer the details dialog of \"%s\"; OK\n",
                 request.entry.display_name.c_str());
    return S_OK;
  }
  STDMETHODIMP GetPAB(ULONG* cb, LPENTRYID* eid) override {
    if (!cb || !eid) return MAPI_E_INVALID_PARAMETER;
    // The id is made from the kind alone, with 0 as object id, so it is the same in every profile.
    return HandOutBytes(MakeEntryId(EntryKind::kAbPab, 0), cb, eid);
  }
  // The default directory is the "Outlook Address Book" as well.
  STDMETHODIMP GetDefaultDir(ULONG* cb, LPENTRYID* eid) override { return GetPAB(cb, eid); }
  STDMETHODIMP GetSearchPath(ULONG flags, LPSRowSet* out) override {
    if (!out) return MAPI_E_INVALID_PARAMETER;
    if (flags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    std::vector<TableRow> rows;
    // The search path is all contact folders in the order of their ids, the same order AllRows
    // reads them in. It cannot be set by the caller.
    for (auto folder : ContactFolders(*db_))
      rows.push_back(Container<IABContainer>::FolderRow(*db_, folder));
    Ref<IMAPITable> table(NewTable(std::move(rows), {PR_ENTRYID, PR_DISPLAY_NAME}));
    // With no column list given, the rows carry the table's two columns. The caller owns the row
    // set; the table is released on return.
    return HrQueryAllRows(table.get(), nullptr, nullptr, nullptr, 0, out);
  }

 protected:
  bool Answers(REFIID riid) const override {
    return riid == IID_IAddrBook || riid == IID_IMAPIProp;
  }

 private:
  static HRESULT HandOutBytes(const std::string& bytes, ULONG* cb, LPENTRYID* eid) {
    void* buf = nullptr;
    // The out parameters are set only after the allocation succeeds, and the caller then owns the
    // buffer.
    if (HRESULT hr = MAPIAllocateBuffer(static_cast<ULONG>(bytes.size()), &buf); FAILED(hr))
      return hr;
    std::memcpy(buf, bytes.data(), bytes.size());
    *cb = static_cast<ULONG>(bytes.size());
    *eid = static_cast<LPENTRYID>(buf);
    return S_OK;
  }
  // Reads every contact of every contact folder, so callers should do this once per call, not once
  // per name.
  std::vector<TableRow> AllRows() {
    std::vector<TableRow> rows;
    for (auto folder : ContactFolders(*db_))
      for (auto& row : AbContactRows(*db_, folder)) rows.push_back(std::move(row));
    return rows;
  }
  // The resolved entry keeps its recipient type and gets the entry's address values.
  static HRESULT ReplaceEntry(ADRENTRY* entry, const TableRow& row) {
    std::vector<Prop> values;
    // Read out before the old array is freed below. Whether the recipient is To, Cc or Bcc belongs
    // to the message and not to the address book, so it must survive.
    if (LPSPropValue rt = PpropFindProp(entry->rgPropVals, entry->cValues, PR_RECIPIENT_TYPE))
      values.push_back(MakeLong(PR_RECIPIENT_TYPE, rt->Value.l));
    for (ULONG tag : {PR_ENTRYID, PR_DISPLAY_NAME, PR_ADDRTYPE, PR_EMAIL_ADDRESS, PR_DISPLAY_TYPE,
                      PR_OBJECT_TYPE, PR_SEARCH_KEY})
      if (auto it = row.find(PROP_ID(tag)); it != row.end()) values.push_back(it->second);
    ULONG count = 0;
    LPSPropValue props = nullptr;
    // The new array is complete before the old one is freed, so a failure leaves the entry
    // unchanged. Other properties of the old entry are not carried over.
    if (HRESULT hr = BuildPropArray(values, &count, &props); FAILED(hr)) return hr;
    MAPIFreeBuffer(entry->rgPropVals);
    entry->rgPropVals = props;
    entry->cValues = count;
    return S_OK;
  }
};

}  // namespace

// A folder counts by its container class, in any case, wherever it sits and in whichever store.
// Ordering by id keeps the result stable between calls.
std::vector<std::int64_t> ContactFolders(ProfileDb& db) {
  std::vector<std::int64_t> folders;
  std::lock_guard<std::recursive_mutex> lock(db.mutex());
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db.db(),
                     "SELECT o.id FROM objects o JOIN props p ON p.obj=o.id"
                     " WHERE o.kind=1 AND p.tag=? AND upper(p.value)='IPF.CONTACT' ORDER BY o.id",
                     -1, &s, nullptr);
  sqlite3_bind_int64(s, 1, PR_CONTAINER_CLASS);
  while (sqlite3_step(s) == SQLITE_ROW) folders.push_back(sqlite3_column_int64(s, 0));
  sqlite3_finalize(s);
  return folders;
}

// Builds a full row for every contact, loading all its properties. Messages of other classes in
// the folder are left out by AbRowFor.
std::vector<TableRow> AbContactRows(ProfileDb& db, std::int64_t folder) {
  std::vector<TableRow> rows;
  for (const auto& child : db.Children(folder, kKindMessage))
    if (auto row = AbRowFor(db, child.id)) rows.push_back(std::move(*row));
  return rows;
}

// Returns the folder's name index, rebuilding it when the database has changed since it was made.
// The result is shared and constant, so a caller can go on reading its copy after another call has
// put a newer index in its place.
std::shared_ptr<const AnrFolder> AnrFolderOf(ProfileDb& db, std::int64_t folder) {
  std::lock_guard<std::recursive_mutex> lock(db.mutex());
  // Taken under the lock and before the query, so the stamp belongs to the data that is read.
  const auto stamp = db.ChangeStamp();
  auto& kept = db.anr_folders[folder];
  if (kept.value && kept.stamp == stamp) return kept.value;
  // The entries AbRowFor answers for (saved contacts and lists), with the two names the search
  // looks at, in one pass over the folder.
  auto built = std::make_shared<AnrFolder>();
  sqlite3_stmt* s = nullptr;
  // Ordering by object id brings the properties of one message together, which the loop below
  // needs to recognise where a message ends. A message with none of the three properties has no
  // class either and is rightly missing.
  sqlite3_prepare_v2(db.db(),
                     "SELECT o.id, p.id, p.tag, p.value FROM objects o JOIN props p ON p.obj=o.id"
                     " WHERE o.parent=? AND o.kind=? AND o.saved=1 AND p.id IN (?,?,?)"
                     " ORDER BY o.id",
                     -1, &s, nullptr);
  sqlite3_bind_int64(s, 1, folder);
  sqlite3_bind_int64(s, 2, kKindMessage);
  sqlite3_bind_int64(s, 3, PROP_ID(PR_MESSAGE_CLASS));
  sqlite3_bind_int64(s, 4, PROP_ID(PR_DISPLAY_NAME));
  sqlite3_bind_int64(s, 5, PROP_ID(PR_EMAIL_ADDRESS));
  std::int64_t current = -1;
  PropMap props;
  // Closes the message collected so far. The first call comes before any message, when current is
  // -1, and adds nothing. Clearing the properties keeps one message's names out of the next.
  auto flush = [&] {
    if (current >= 0 && IsContactClass(props))
      built->entries.push_back(MakeAnrName(current, FindValue(props, PR_DISPLAY_NAME),
                                           FindValue(props, PR_EMAIL_ADDRESS)));
    props.clear();
  };
  while (sqlite3_step(s) == SQLITE_ROW) {
    const std::int64_t id = sqlite3_column_int64(s, 0);
    if (id != current) {
      flush();
      current = id;
    }
    const void* bytes = sqlite3_column_blob(s, 3);
    const int size = sqlite3_column_bytes(s, 3);
    Prop p{static_cast<ULONG>(sqlite3_column_int64(s, 2)),
           bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size))
                 : std::string()};
    props[static_cast<ULONG>(sqlite3_column_int64(s, 1))] = std::move(p);
  }
  // The last message is followed by no change of id, so it is closed here.
  flush();
  sqlite3_finalize(s);
  kept.stamp = stamp;
  kept.value = std::move(built);
  return kept.value;
}

// Picks candidates from the name index and builds full rows only for those, so a search loads few
// messages even in a large folder. Text that reduces to nothing finds no entry rather than all of
// them.
std::vector<TableRow> AbContactRowsMatching(ProfileDb& db, std::int64_t folder,
                                            const std::string& text) {
  std::vector<TableRow> rows;
  const std::string wanted = AnrWanted(text);
  if (wanted.empty()) return rows;
  const std::shared_ptr<const AnrFolder> names = AnrFolderOf(db, folder);
  for (const AnrName& name : names->entries)
    if (AnrNameMatches(wanted, name))
      if (auto row = AbRowFor(db, name.message)) rows.push_back(std::move(*row));
  return rows;
}

IAddrBook* NewAddressBook(std::shared_ptr<ProfileDb> db) {
  return new AddressBook(std::move(db));
}

HRESULT OpenAbEntry(std::shared_ptr<ProfileDb> db, ULONG cb, LPENTRYID eid, LPCIID iid, ULONG flags,
                    ULONG* type, LPUNKNOWN* out) {
  if (!out) return MAPI_E_INVALID_PARAMETER;
  *out = nullptr;
  if (flags & ~kAbOpenFlags) return MAPI_E_UNKNOWN_FLAGS;
  // The new object starts with one reference and QueryInterface adds the caller's. Releasing the
  // first leaves the caller as sole owner, or destroys the object when the interface is not
  // supported. The type is set only on success.
  auto hand_out = [&](IUnknown* object, REFIID primary, ULONG object_type) -> HRESULT {
    HRESULT hr = object->QueryInterface(iid ? *iid : primary, reinterpret_cast<void**>(out));
    object->Release();
    if (FAILED(hr)) return MAPI_E_INTERFACE_NOT_SUPPORTED;
    if (type) *type = object_type;
    return S_OK;
  };
  const auto* bytes = reinterpret_cast<const BYTE*>(eid);
  // An absent or empty id means the root, as MAPI defines it.
  if (!eid || cb == 0) {
    TableRow row;
    row[PROP_ID(PR_ENTRYID)] = MakeBinary(PR_ENTRYID, MakeEntryId(EntryKind::kAbRoot, 0));
    row[PROP_ID(PR_OBJECT_TYPE)] = MakeLong(PR_OBJECT_TYPE, MAPI_ABCONT);
    row[PROP_ID(PR_DISPLAY_TYPE)] = MakeLong(PR_DISPLAY_TYPE, DT_CONTAINER);
    return hand_out(
        static_cast<IABContainer*>(new Container<IABContainer>(db, EntryKind::kAbRoot, 0, row)),
        IID_IABContainer, MAPI_ABCONT);
  }
  // One-off ids have a layout of their own and are tried before the profile's ids. They open
  // without looking anything up in the database.
  if (auto one_off = ParseOneOffId(cb, bytes)) {
    std::string id(reinterpret_cast<const char*>(bytes), cb);
    return hand_out(static_cast<IMailUser*>(new MailUser(db, OneOffRow(*one_off, id))),
                    IID_IMailUser, MAPI_MAILUSER);
  }
  auto ref = ParseEntryId(cb, bytes);
  if (!ref) return MAPI_E_UNKNOWN_ENTRYID;
  switch (ref->kind) {
    case EntryKind::kAbRoot:
      // Goes round once through the empty-id branch, so the root is built in a single place.
      return OpenAbEntry(db, 0, nullptr, iid, flags, type, out);
    case EntryKind::kAbPab:
      return hand_out(static_cast<IABContainer*>(new Container<IABContainer>(
                          db, EntryKind::kAbPab, 0, Container<IABContainer>::PabRow())),
                      IID_IABContainer, MAPI_ABCONT);
    case EntryKind::kAbFolder: {
      auto obj = db->GetObject(ref->id);
      if (!obj || obj->kind != kKindFolder) return MAPI_E_NOT_FOUND;
      return hand_out(
          static_cast<IABContainer*>(new Container<IABContainer>(
              db, EntryKind::kAbFolder, ref->id, Container<IABContainer>::FolderRow(*db, ref->id))),
          IID_IABContainer, MAPI_ABCONT);
    }
    case EntryKind::kAbMailUser: {
      auto row = AbRowFor(*db, ref->id);
      // The class is checked against the kind in the id. If a contact has been turned into a list
      // since the id was made, the old id reports not found instead of opening as the wrong type.
      if (!row || IsDistListClass(*row)) return MAPI_E_NOT_FOUND;
      return hand_out(static_cast<IMailUser*>(new MailUser(db, std::move(*row))), IID_IMailUser,
                      MAPI_MAILUSER);
    }
    case EntryKind::kAbDistList: {
      auto row = AbRowFor(*db, ref->id);
      if (!row || !IsDistListClass(*row)) return MAPI_E_NOT_FOUND;
      return hand_out(static_cast<IDistList*>(new Container<IDistList>(db, EntryKind::kAbDistList,
                                                                       ref->id, std::move(*row))),
                      IID_IDistList, MAPI_DISTLIST);
    }
    // Ids of stores, folders and messages are valid ids but not address book entries; they are
    // opened elsewhere.
    default:
      return MAPI_E_UNKNOWN_ENTRYID;
  }
}

}  // namespace platform::mapi
