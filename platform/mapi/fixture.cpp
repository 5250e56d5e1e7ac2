// The fixture loader: profile text -> profile database.
#include "platform/mapi/fixture.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/mapi/mapi.h"
#include "platform/mapi/mapi_internal.h"
#include "platform/mapi/mapi_testing.h"

#ifndef KR_MAPI_FIXTURE_DIR
// Reads a line-based text description of a mail profile and writes it into the profile database.
// Each line is a verb and fields separated by '|', handled in order, so a store must come before
// its folders and a folder before its contents. Two things wait until all lines are read: list
// members, which may name later entries, and the inbox's links to the calendar and contacts
// folders. LoadFixture runs the whole load in one transaction, so the first bad line undoes
// everything inserted.
#define KR_MAPI_FIXTURE_DIR "platform/mapi/fixtures"
#endif

namespace platform::mapi {

namespace {

// The carriage return is among the stripped characters, so text with Windows line ends reads the
// same.
std::string Trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  std::size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Empty parts in the middle are kept, so positions stay right, but nothing follows a final
// separator: "a | b|" gives "a" and "b", and an empty string gives no parts. Callers therefore
// check the size before they use a field.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep)) parts.push_back(Trim(part));
  return parts;
}

// Packs a multi-value as a 32-bit count, then a 32-bit length and the bytes for each item, without
// terminators. "ab" and "c" take 4 + (4 + 2) + (4 + 1) = 15 bytes. Members packs its binary ids in
// the same layout.
Prop MvStrings(ULONG tag, const std::vector<std::string>& items) {
  std::string data;
  auto put = [&](std::uint32_t v) { data.append(reinterpret_cast<const char*>(&v), 4); };
  put(static_cast<std::uint32_t>(items.size()));
  for (const auto& i : items) {
    put(static_cast<std::uint32_t>(i.size()));
    data += i;
  }
  return Prop{tag, data};
}

// What the loader remembers of one store while reading. An id of 0 means there is no such folder.
// Contact and list names are shared by the whole store, not kept per folder, and a repeated name
// refers to the latest entry.
struct StoreState {
  std::int64_t id = 0;
  std::int64_t ipm = 0;
  std::map<std::string, std::int64_t> folders;  // path -> id
  std::map<std::string, std::int64_t> entries;  // contact and list names -> message id
  std::int64_t inbox = 0, calendar = 0, contacts = 0;
};

// A list whose members are still names. The store is kept because another one may be current by
// the time the names are looked up, and the line because errors then still point to the distlist
// statement.
struct PendingList {
  StoreState* store;
  std::int64_t message;
  std::vector<std::string> members;
  int line;
};

class Loader {
 public:
  Loader(std::shared_ptr<ProfileDb> db, std::string* error) : db_(std::move(db)), error_(error) {}

  // Stops at the first statement that fails, leaving the message set by Fail.
  bool Run(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      line_ = number;
      line = Trim(line);
      if (line.empty() || line[0] == '#') continue;
      // Only a space ends the verb. A line without one is all verb with no fields, and the
      // statement itself then complains about what is missing.
      std::size_t space = line.find(' ');
      std::string verb = line.substr(0, space);
      std::vector<std::string> fields =
          Split(space == std::string::npos ? "" : line.substr(space + 1), '|');
      bool ok = verb == "store"      ? Store(fields)
                : verb == "folder"   ? Folder(fields)
                : verb == "contact"  ? Contact(fields, false)
                : verb == "distlist" ? Contact(fields, true)
                : verb == "item"     ? Item(fields)
                                     : Fail("unknown statement \"" + verb + "\"");
      if (!ok) return false;
    }
    // All entries have ids by now, so a list may contain a later entry, another list or itself.
    for (const auto& list : lists_)
      if (!Members(list)) return false;
    for (auto& [name, store] : stores_) Finish(store);
    return true;
  }

 private:
  // Returns false so that statements can end with "return Fail(...)". The line number is that of
  // the statement in work, which Members sets back to the line of its list.
  bool Fail(const std::string& what) {
    if (error_) *error_ = "line " + std::to_string(line_) + ": " + what;
    return false;
  }
  bool Store(const std::vector<std::string>& f) {
    if (f.empty() || f[0].empty()) return Fail("store needs a name");
    if (stores_.count(f[0])) return Fail("store \"" + f[0] + "\" twice");
    StoreState& s = stores_[f[0]];
    // Three objects in order, since each needs the id of the one before: the store, its root
    // folder, and the visible top folder under the root. Folders from the text hang below the
    // last.
    s.id = db_->InsertObject(0, 0, kKindStore, true);
    std::int64_t root = db_->InsertObject(s.id, s.id, kKindFolder, true);
    s.ipm = db_->InsertObject(s.id, root, kKindFolder, true);
    PropMap props;
    props[PROP_ID(PR_DISPLAY_NAME)] = MakeString(PR_DISPLAY_NAME, f[0]);
    props[PROP_ID(PR_DEFAULT_STORE)] =
        MakeBool(PR_DEFAULT_STORE, f.size() > 1 && f[1] == "default");
    props[PROP_ID(PR_IPM_SUBTREE_ENTRYID)] =
        MakeBinary(PR_IPM_SUBTREE_ENTRYID, MakeEntryId(EntryKind::kFolder, s.ipm));
    db_->WriteProps(s.id, props);
    db_->WriteProps(root, {{PROP_ID(PR_DISPLAY_NAME), MakeString(PR_DISPLAY_NAME, "")},
                           {PROP_ID(PR_FOLDER_TYPE), MakeLong(PR_FOLDER_TYPE, FOLDER_ROOT)}});
    db_->WriteProps(
        s.ipm, {{PROP_ID(PR_DISPLAY_NAME), MakeString(PR_DISPLAY_NAME, "Top of Personal Folders")},
                {PROP_ID(PR_FOLDER_TYPE), MakeLong(PR_FOLDER_TYPE, FOLDER_GENERIC)}});
    // Later folder, contact and item lines apply to this store until the next store line. There is
    // no way back to an earlier store.
    current_ = &s;
    return true;
  }
  bool Folder(const std::vector<std::string>& f) {
    if (!current_) return Fail("folder before any store");
    if (f.empty() || f[0].empty()) return Fail("folder needs a path");
    if (current_->folders.count(f[0])) return Fail("folder \"" + f[0] + "\" twice");
    // "Contacts/Team" becomes a folder named "Team" below "Contacts", which must already have been
    // declared. A path without a slash goes directly under the store's top folder.
    std::size_t slash = f[0].rfind('/');
    std::int64_t parent = current_->ipm;
    if (slash != std::string::npos) {
      auto it = current_->folders.find(f[0].substr(0, slash));
      if (it == current_->folders.end()) return Fail("parent of \"" + f[0] + "\" is missing");
      parent = it->second;
    }
    std::int64_t id = db_->InsertObject(current_->id, parent, kKindFolder, true);
    PropMap props;
    props[PROP_ID(PR_DISPLAY_NAME)] =
        MakeString(PR_DISPLAY_NAME, slash == std::string::npos ? f[0] : f[0].substr(slash + 1));
    props[PROP_ID(PR_FOLDER_TYPE)] = MakeLong(PR_FOLDER_TYPE, FOLDER_GENERIC);
    std::string role = f.size() > 1 ? f[1] : "";
    std::string eid = MakeEntryId(EntryKind::kFolder, id);
    PropMap store_props;
    // The store's properties are loaded, extended and written back, so the special folder ids set
    // by earlier lines stay in the set.
    db_->LoadProps(current_->id, &store_props);
    if (role == "inbox") {
      current_->inbox = id;
      store_props[PROP_ID(PR_KR_INBOX_ENTRYID)] = MakeBinary(PR_KR_INBOX_ENTRYID, eid);
      props[PROP_ID(PR_CONTAINER_CLASS)] = MakeString(PR_CONTAINER_CLASS, "IPF.Note");
    } else if (role == "outbox") {
      store_props[PROP_ID(PR_IPM_OUTBOX_ENTRYID)] = MakeBinary(PR_IPM_OUTBOX_ENTRYID, eid);
    } else if (role == "wastebasket") {
      store_props[PROP_ID(PR_IPM_WASTEBASKET_ENTRYID)] =
          MakeBinary(PR_IPM_WASTEBASKET_ENTRYID, eid);
    } else if (role == "sentmail") {
      store_props[PROP_ID(PR_IPM_SENTMAIL_ENTRYID)] = MakeBinary(PR_IPM_SENTMAIL_ENTRYID, eid);
    } else if (role == "calendar") {
      current_->calendar = id;
      props[PROP_ID(PR_CONTAINER_CLASS)] = MakeString(PR_CONTAINER_CLASS, "IPF.Appointment");
    } else if (role == "contacts") {
      // The first contacts folder is the one the inbox will link to. Further ones still get the
      // class "IPF.Contact", by which ContactFolders finds them for the address book.
      if (!current_->contacts) current_->contacts = id;
      props[PROP_ID(PR_CONTAINER_CLASS)] = MakeString(PR_CONTAINER_CLASS, "IPF.Contact");
    } else if (!role.empty()) {
      return Fail("unknown folder role \"" + role + "\"");
    }
    db_->WriteProps(id, props);
    db_->WriteProps(current_->id, store_props);
    current_->folders[f[0]] = id;
    return true;
  }
  // Returns 0 both for an unknown path and when there is no store yet. Callers stop on 0, so
  // current_ is not null after a successful lookup.
  std::int64_t FolderOf(const std::string& path) {
    if (!current_) return 0;
    auto it = current_->folders.find(path);
    return it == current_->folders.end() ? 0 : it->second;
  }
  // Handles contacts and lists alike; they differ in class and in the keys allowed: "members" only
  // for lists, "proxy" only for contacts.
  bool Contact(const std::vector<std::string>& f, bool list) {
    if (f.size() < 2 || f[1].empty()) return Fail("contact needs a folder and a name");
    std::int64_t folder = FolderOf(f[0]);
    if (!folder) return Fail("no folder \"" + f[0] + "\"");
    std::int64_t id = db_->InsertObject(current_->id, folder, kKindMessage, true);
    PropMap props;
    props[PROP_ID(PR_MESSAGE_CLASS)] =
        MakeString(PR_MESSAGE_CLASS, list ? "IPM.DistList" : "IPM.Contact");
    props[PROP_ID(PR_DISPLAY_NAME)] = MakeString(PR_DISPLAY_NAME, f[1]);
    props[PROP_ID(PR_SUBJECT)] = MakeString(PR_SUBJECT, f[1]);
    props[PROP_ID(PR_MESSAGE_FLAGS)] = MakeLong(PR_MESSAGE_FLAGS, MSGFLAG_READ);
    // Keys whose value is stored as plain text. "class" replaces the class set above, since both
    // use the same property slot.
    static const std::map<std::string, ULONG> kTags = {{"email", PR_EMAIL_ADDRESS},
                                                       {"addrtype", PR_ADDRTYPE},
                                                       {"mobile", PR_MOBILE_TELEPHONE_NUMBER},
                                                       {"car", PR_CAR_TELEPHONE_NUMBER},
                                                       {"home", PR_HOME_TELEPHONE_NUMBER},
                                                       {"home2", PR_HOME2_TELEPHONE_NUMBER},
                                                       {"business", PR_BUSINESS_TELEPHONE_NUMBER},
                                                       {"business2", PR_BUSINESS2_TELEPHONE_NUMBER},
                                                       {"subject", PR_NORMALIZED_SUBJECT},
                                                       {"class", PR_MESSAGE_CLASS}};
    for (std::size_t i = 2; i < f.size(); ++i) {
      // Splits at the first '=', so the value may contain others. It cannot contain '|', which has
      // already separated the fields.
      std::size_t eq = f[i].find('=');
      if (eq == std::string::npos) return Fail("expected key=value, got \"" + f[i] + "\"");
      std::string key = Trim(f[i].substr(0, eq)), value = Trim(f[i].substr(eq + 1));
      if (list && key == "members") {
        lists_.push_back({current_, id, Split(value, ';'), line_});
      } else if (!list && key == "proxy") {
        props[PROP_ID(PR_EMS_AB_PROXY_ADDRESSES)] =
            MvStrings(PR_EMS_AB_PROXY_ADDRESSES, Split(value, ';'));
      } else if (auto it = kTags.find(key); it != kTags.end()) {
        props[PROP_ID(it->second)] = MakeString(it->second, value);
      } else {
        return Fail("unknown key \"" + key + "\"");
      }
    }
    // Done after all keys are read, so "addrtype" may stand before or after "email". Without an
    // address no type is stored.
    if (props.count(PROP_ID(PR_EMAIL_ADDRESS)) && !props.count(PROP_ID(PR_ADDRTYPE)))
      props[PROP_ID(PR_ADDRTYPE)] = MakeString(PR_ADDRTYPE, "SMTP");
    db_->WriteProps(id, props);
    current_->entries[f[1]] = id;
    return true;
  }
  bool Members(const PendingList& list) {
    line_ = list.line;
    std::vector<std::string> ids;
    for (const auto& m : list.members) {
      if (m.empty()) continue;
      // A one-off member is written "oneoff:name:type:address" and needs no contact. The prefix is
      // 7 characters long, and what follows must give exactly three parts, so none of them can
      // contain a colon.
      if (m.rfind("oneoff:", 0) == 0) {
        std::vector<std::string> parts = Split(m.substr(7), ':');
        if (parts.size() != 3) return Fail("one-off member needs name:type:address");
        ids.push_back(MakeOneOffId({parts[0], parts[1], parts[2], false}));
        continue;
      }
      // Names are looked up in the list's own store only.
      auto it = list.store->entries.find(m);
      if (it == list.store->entries.end()) return Fail("no contact or list \"" + m + "\"");
      PropMap props;
      db_->LoadProps(it->second, &props);
      // The kind goes into the entry id, and OpenAbEntry refuses an id whose kind does not fit the
      // message's class.
      bool is_list = PropText(props[PROP_ID(PR_MESSAGE_CLASS)]) == "IPM.DistList";
      ids.push_back(
          MakeEntryId(is_list ? EntryKind::kAbDistList : EntryKind::kAbMailUser, it->second));
    }
    std::string data;
    auto put = [&](std::uint32_t v) { data.append(reinterpret_cast<const char*>(&v), 4); };
    put(static_cast<std::uint32_t>(ids.size()));
    for (const auto& id : ids) {
      put(static_cast<std::uint32_t>(id.size()));
      data += id;
    }
    return db_->SetProp(list.message, Prop{PR_KR_DL_MEMBERS, data});
  }
  bool Item(const std::vector<std::string>& f) {
    if (f.size() < 2 || f[1].empty()) return Fail("item needs a folder and a message class");
    std::int64_t folder = FolderOf(f[0]);
    if (!folder) return Fail("no folder \"" + f[0] + "\"");
    PropMap props;
    props[PROP_ID(PR_MESSAGE_CLASS)] = MakeString(PR_MESSAGE_CLASS, f[1]);
    // Items count as read unless the text says otherwise.
    LONG flags = MSGFLAG_READ;
    bool associated = false;
    for (std::size_t i = 2; i < f.size(); ++i) {
      std::size_t eq = f[i].find('=');
      if (eq == std::string::npos) return Fail("expected key=value, got \"" + f[i] + "\"");
      std::string key = Trim(f[i].substr(0, eq)), value = Trim(f[i].substr(eq + 1));
      if (key == "subject") {
        props[PROP_ID(PR_SUBJECT)] = MakeString(PR_SUBJECT, value);
        props[PROP_ID(PR_NORMALIZED_SUBJECT)] = MakeString(PR_NORMALIZED_SUBJECT, value);
      } else if (key == "body") {
        props[PROP_ID(PR_BODY)] = MakeString(PR_BODY, value);
      } else if (key == "flags") {
        flags = std::stol(value);
      } else if (key == "associated") {
        associated = value == "1";
      } else if (key == "read") {
        // Changes the read bit alone, while "flags" replaces the whole value, so order matters:
        // "flags=9|read=0" gives 8, but "read=0|flags=9" gives 9.
        flags = value == "1" ? (flags | MSGFLAG_READ) : (flags & ~static_cast<LONG>(MSGFLAG_READ));
      } else {
        return Fail("unknown key \"" + key + "\"");
      }
    }
    props[PROP_ID(PR_MESSAGE_FLAGS)] = MakeLong(PR_MESSAGE_FLAGS, flags);
    // Inserted only after the fields are read, because "associated" decides the kind of object.
    std::int64_t id =
        db_->InsertObject(current_->id, folder, associated ? kKindAssociated : kKindMessage, true);
    return db_->WriteProps(id, props);
  }
  // Runs after all lines because the calendar and contacts folders may be declared after the
  // inbox. Their ids are stored on the inbox, so a store without one gets no such links.
  void Finish(StoreState& s) {
    if (!s.inbox) return;
    PropMap props;
    db_->LoadProps(s.inbox, &props);
    if (s.calendar)
      props[PROP_ID(PR_IPM_APPOINTMENT_ENTRYID)] =
          MakeBinary(PR_IPM_APPOINTMENT_ENTRYID, MakeEntryId(EntryKind::kFolder, s.calendar));
    if (s.contacts)
      props[PROP_ID(PR_IPM_CONTACT_ENTRYID)] =
          MakeBinary(PR_IPM_CONTACT_ENTRYID, MakeEntryId(EntryKind::kFolder, s.contacts));
    db_->WriteProps(s.inbox, props);
  }

  std::shared_ptr<ProfileDb> db_;
  std::string* error_;
  // A map, because current_ and the pending lists point at its elements, and these must not move
  // when more stores are added.
  std::map<std::string, StoreState> stores_;
  StoreState* current_ = nullptr;
  std::vector<PendingList> lists_;
  int line_ = 0;
};

}  // namespace

// Replaces the content of the profile, or creates it if it does not exist yet.
bool LoadFixture(const std::string& profile, const std::string& text, std::string* error) {
  std::string path = ProfilePath(profile);
  auto existing = ProfileDb::Open(profile, false);
  if (existing) {
    // Replacing: empty the tables of the open connection (other users see an empty profile).
    existing->Exec(
        "DELETE FROM objects; DELETE FROM props; DELETE FROM recips; DELETE FROM names;");
  }
  auto db = existing ? existing : ProfileDb::Open(profile, true);
  if (!db) {
    if (error) *error = "cannot create the profile \"" + profile + "\"";
    return false;
  }
  // Held until the commit or rollback, so other threads that take this mutex do not see or disturb
  // a half-loaded profile. It is recursive, so calls made during the load may take it again.
  std::lock_guard<std::recursive_mutex> lock(db->mutex());
  db->Exec("BEGIN IMMEDIATE");
  Loader loader(db, error);
  if (!loader.Run(text)) {
    db->Exec("ROLLBACK");
    return false;
  }
  return db->Exec("COMMIT");
}

// Reads the file in one piece and passes it on; only an unreadable file is reported here, the rest
// by LoadFixture.
bool LoadFixtureFile(const std::string& profile, const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  return LoadFixture(profile, text.str(), error);
}

// Unless the build sets KR_MAPI_FIXTURE_DIR, the path is relative and depends on the working
// directory.
std::string StandardFixturePath() {
  return std::string(KR_MAPI_FIXTURE_DIR) + "/standard.profile";
}

}  // namespace platform::mapi
