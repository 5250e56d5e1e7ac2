// IMAPIProp over a property map in memory: the base of every store and address-book object.
// Subclasses say which properties are computed, how changes are kept (SaveChanges, or at once)
// and where named-property ids come from.
#pragma once

#include <cstring>
#include <mutex>
#include <string>

#include "platform/mapi/mapi.h"
#include "platform/mapi/mapi_internal.h"

namespace platform::mapi {

// The non-template part, so objects can find each other's property maps (CopyTo).
class PropCore {
 public:
  virtual ~PropCore() = default;

  // Stored properties plus the computed ones.
  PropMap View() {
    // AddComputed works on the copy while mu_ is held, so computed values are added against a
    // consistent state and do not end up in props_.
    std::lock_guard<std::recursive_mutex> lock(mu_);
    PropMap all = props_;
    AddComputed(&all);
    return all;
  }
  // Gives a snapshot, so CopyTo can compare two objects without holding both locks at once.
  PropMap Stored() {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    return props_;
  }
  // Writes values straight into the map (no size limit), then keeps them as SetProps would.
  HRESULT PutProps(const std::vector<Prop>& values) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    // Computed ids are dropped here without a report, unlike in SetProps. The map is keyed by id
    // alone, so writing an id with another type replaces the earlier value instead of standing
    // beside it.
    for (const auto& p : values)
      if (!IsComputed(PROP_ID(p.tag))) props_[PROP_ID(p.tag)] = p;
    dirty_ = true;
    return AfterChange();
  }
  virtual bool IsMessageObject() const { return false; }
  virtual std::vector<PropMap> RecipientRows() { return {}; }
  // This default accepts the rows and drops them; CopyTo calls it only when both sides are message
  // objects.
  virtual HRESULT PutRecipients(const std::vector<PropMap>&) { return S_OK; }
  // Named-property ids: the profile's, or a process-wide table for objects outside a profile.
  virtual ULONG MapName(const GUID& guid, ULONG kind, LONG lid, const std::string& name,
                        bool create);
  // The reverse of MapName. False means the id has no known name, and CopyTo then leaves that
  // property out.
  virtual bool NameOf(ULONG id, GUID* guid, ULONG* kind, LONG* lid, std::string* name);

 protected:
  virtual void AddComputed(PropMap*) {}
  // Tested by id, so changing the type in a tag does not get round it. An override replaces this
  // whole list unless it calls the base version.
  virtual bool IsComputed(ULONG id) const {
    return id == PROP_ID(PR_ENTRYID) || id == PROP_ID(PR_OBJECT_TYPE) ||
           id == PROP_ID(PR_STORE_ENTRYID) || id == PROP_ID(PR_PARENT_ENTRYID) ||
           id == PROP_ID(PR_RECORD_KEY) || id == PROP_ID(PR_INSTANCE_KEY);
  }
  // Called after every change; objects that save at once write here.
  virtual HRESULT AfterChange() { return S_OK; }
  // Only checks the flags. A subclass that holds changes until SaveChanges overrides this to write
  // them.
  virtual HRESULT Persist(ULONG flags) {
    return flags & ~(KEEP_OPEN_READONLY | KEEP_OPEN_READWRITE | FORCE_SAVE | MAPI_DEFERRED_ERRORS)
               ? MAPI_E_UNKNOWN_FLAGS
               : S_OK;
  }
  virtual bool Writable() const { return true; }

  // Hands hr back unchanged so that callers can return the call directly. One code and text are
  // kept, until the next Fail; GetLastError gives out the text only when asked about that same
  // code.
  HRESULT Fail(HRESULT hr, std::string text) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    last_hr_ = hr;
    last_text_ = std::move(text);
    return hr;
  }

  // Recursive because PutProps calls AfterChange, and View calls AddComputed, with the lock held;
  // an override that calls Stored or Fail from there would deadlock on a plain mutex.
  std::recursive_mutex mu_;
  PropMap props_;
  bool dirty_ = false;
  HRESULT last_hr_ = S_OK;
  std::string last_text_;
};

std::string NameText(const MAPINAMEID& name);

template <class I>
class PropObject : public ComObject<I>, public PropCore {
 public:
  STDMETHODIMP GetLastError(HRESULT hr, ULONG flags, LPMAPIERROR* out) override {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    return MakeMapiError(hr, hr == last_hr_ ? last_text_ : std::string(), flags, out);
  }
  STDMETHODIMP SaveChanges(ULONG flags) override { return Persist(flags); }
  STDMETHODIMP GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count,
                        LPSPropValue* out) override {
    return AnswerGetProps(View(), tags, flags, count, out);
  }
  STDMETHODIMP GetPropList(ULONG flags, LPSPropTagArray* out) override {
    if (!out) return MAPI_E_INVALID_PARAMETER;
    if (flags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    PropMap all = View();
    void* buf = nullptr;
    if (HRESULT hr = MAPIAllocateBuffer(
            static_cast<ULONG>(CbNewSPropTagArray(all.empty() ? 1 : all.size())), &buf);
        FAILED(hr))
      return hr;
    auto* arr = static_cast<LPSPropTagArray>(buf);
    // cValues doubles as the write position and ends as the number of tags, 0 for an object
    // without properties.
    arr->cValues = 0;
    for (const auto& [id, p] : all) arr->aulPropTag[arr->cValues++] = p.tag;
    *out = arr;
    return S_OK;
  }
  STDMETHODIMP OpenProperty(ULONG tag, LPCIID iid, ULONG options, ULONG flags,
                            LPUNKNOWN* out) override {
    if (!out || !iid) return MAPI_E_INVALID_PARAMETER;
    *out = nullptr;
    if (*iid != IID_IStream) return Fail(MAPI_E_INTERFACE_NOT_SUPPORTED, "Only IStream");
    if (flags & ~(MAPI_CREATE | MAPI_MODIFY | MAPI_DEFERRED_ERRORS | MAPI_BEST_ACCESS))
      return MAPI_E_UNKNOWN_FLAGS;
    ULONG type = PROP_TYPE(tag);
    if (type != PT_STRING8 && type != PT_BINARY)
      return Fail(MAPI_E_NO_SUPPORT, "Streams are for texts and binaries");
    // Refused for reading too: the stream is filled from props_, not from View.
    if (IsComputed(PROP_ID(tag))) return Fail(MAPI_E_NO_ACCESS, "Computed property");
    bool writable =
        (flags & (MAPI_CREATE | MAPI_MODIFY)) || (options & (STGM_WRITE | STGM_READWRITE));
    if (writable && !Writable()) return Fail(MAPI_E_NO_ACCESS, "Read-only object");
    std::string bytes;
    // With MAPI_CREATE the stream starts empty whatever is stored; the old value stays in props_
    // until the commit callback replaces it.
    if (!(flags & MAPI_CREATE)) {
      std::lock_guard<std::recursive_mutex> lock(mu_);
      auto it = props_.find(PROP_ID(tag));
      // The type must match as well: asking for PT_BINARY when the id holds a PT_STRING8 counts as
      // missing.
      bool found = it != props_.end() && PROP_TYPE(it->second.tag) == type;
      // A stream opened for writing by its interface options starts empty when the property
      // is missing, so a value too long for SetProps can always be written this way.
      bool create_by_options = (options & (STGM_WRITE | STGM_READWRITE | STGM_CREATE)) != 0;
      if (!found && !create_by_options) return Fail(MAPI_E_NOT_FOUND, "No such property");
      if (found) bytes = it->second.data;
    }
    // Stores the stream's bytes through PutProps, which has no size limit. It captures this as a
    // bare pointer, so the object must still be alive whenever the callback runs.
    auto commit = [this, tag, type](const std::string& data) -> HRESULT {
      // The text is cut at its first zero byte. Without one, find gives npos, and std::min turns
      // that into size(), since erase(npos) would throw: "abc\0" becomes "abc", and "abc" stays
      // whole.
      std::string value = data;
      // A text written with its terminator is kept without it.
      if (type == PT_STRING8) value.erase(std::min(value.find('\0'), value.size()));
      return PutProps({Prop{tag, value}});
    };
    *out = NewMemoryStream(std::move(bytes), writable, commit, static_cast<I*>(this));
    return S_OK;
  }
  STDMETHODIMP SetProps(ULONG count, LPSPropValue values, LPSPropProblemArray* problems) override {
    if (problems) *problems = nullptr;
    if (!values && count) return MAPI_E_INVALID_PARAMETER;
    if (!Writable()) return Fail(MAPI_E_NO_ACCESS, "Read-only object");
    std::vector<SPropProblem> found;
    std::size_t limit = GetHooks().inline_limit;
    {
      std::lock_guard<std::recursive_mutex> lock(mu_);
      // One refused value does not stop the rest. If the second of three values is computed, the
      // first and third are stored and the problem entry carries index 1.
      for (ULONG i = 0; i < count; ++i) {
        ULONG tag = values[i].ulPropTag;
        ULONG type = PROP_TYPE(tag);
        // Nothing to store, and no problem either. GetProps marks missing properties with
        // PT_ERROR, so its result can be passed straight back in.
        if (type == PT_ERROR || type == PT_NULL || PROP_ID(tag) == 0) continue;
        if (IsComputed(PROP_ID(tag))) {
          found.push_back({i, tag, MAPI_E_COMPUTED});
          continue;
        }
        Prop p;
        HRESULT hr = EncodeValue(values[i], &p);
        // The limit counts encoded bytes and applies to variable-length types only; a longer value
        // has to be written through OpenProperty.
        if (SUCCEEDED(hr) && IsVariableType(type) && p.data.size() > limit)
          hr = MAPI_E_NOT_ENOUGH_MEMORY;
        if (FAILED(hr)) {
          found.push_back({i, tag, hr});
          continue;
        }
        // Reached only after encoding and the size check, so a refused value leaves the earlier
        // one in place.
        props_[PROP_ID(tag)] = std::move(p);
        dirty_ = true;
      }
    }
    // Called even when nothing was stored. Its failure wins over the gathered problems, and the
    // caller's problem pointer then stays null.
    if (HRESULT hr = AfterChange(); FAILED(hr)) return hr;
    return AnswerProblems(found, problems);
  }
  STDMETHODIMP DeleteProps(LPSPropTagArray tags, LPSPropProblemArray* problems) override {
    if (problems) *problems = nullptr;
    if (!tags) return MAPI_E_INVALID_PARAMETER;
    if (!Writable()) return Fail(MAPI_E_NO_ACCESS, "Read-only object");
    std::vector<SPropProblem> found;
    {
      std::lock_guard<std::recursive_mutex> lock(mu_);
      for (ULONG i = 0; i < tags->cValues; ++i) {
        ULONG id = PROP_ID(tags->aulPropTag[i]);
        // An id that is not stored is neither a problem nor a change, so dirty_ keeps its value.
        if (IsComputed(id))
          found.push_back({i, tags->aulPropTag[i], MAPI_E_COMPUTED});
        else if (props_.erase(id))
          dirty_ = true;
      }
    }
    if (HRESULT hr = AfterChange(); FAILED(hr)) return hr;
    return AnswerProblems(found, problems);
  }
  STDMETHODIMP CopyTo(ULONG ciidExclude, LPCIID rgiidExclude, LPSPropTagArray exclude, ULONG_PTR,
                      LPVOID, LPCIID iface, LPVOID dest, ULONG flags,
                      LPSPropProblemArray* problems) override {
    if (problems) *problems = nullptr;
    if (!dest) return MAPI_E_INVALID_PARAMETER;
    if (flags & ~(MAPI_DIALOG | MAPI_NOREPLACE | MAPI_DECLINE_OK | MAPI_MOVE))
      return MAPI_E_UNKNOWN_FLAGS;
    if (iface && *iface != IID_IMessage && *iface != IID_IMAPIProp && *iface != IID_IMAPIFolder)
      return Fail(MAPI_E_INTERFACE_NOT_SUPPORTED, "CopyTo interface");
    // dest arrives untyped and must be a COM interface pointer. The run-time cast finds the
    // PropCore inside it, and gives null for an object that is built some other way.
    auto* target = dynamic_cast<PropCore*>(static_cast<IUnknown*>(dest));
    if (!target) return Fail(MAPI_E_NO_SUPPORT, "CopyTo works between objects of this store");
    PropMap source = Stored();
    PropMap existing = target->Stored();
    std::vector<Prop> values;
    for (const auto& [id, p] : source) {
      bool skip = false;
      for (ULONG i = 0; exclude && i < exclude->cValues; ++i)
        if (PROP_ID(exclude->aulPropTag[i]) == id) skip = true;
      if (skip || ((flags & MAPI_NOREPLACE) && existing.count(id))) continue;
      Prop copy = p;
      if (id >= 0x8000) {  // named: map the name into the target's ids
        // Ids from 0x8000 up have a meaning only together with the table that assigned them. If
        // the target knows the name behind 0x8005 as 0x8012, tag 0x8005001E is stored there as
        // 0x8012001E. A name that cannot be found or mapped drops the property without failing the
        // copy.
        GUID g{};
        ULONG kind = 0;
        LONG lid = 0;
        std::string name;
        if (!NameOf(id, &g, &kind, &lid, &name)) continue;
        ULONG mapped = target->MapName(g, kind, lid, name, !GetHooks().refuse_names);
        if (!mapped) continue;
        copy.tag = PROP_TAG(PROP_TYPE(p.tag), mapped);
      }
      values.push_back(std::move(copy));
    }
    // Everything goes over in one call, so a target that saves at once does so once for the whole
    // set of properties.
    if (HRESULT hr = target->PutProps(values); FAILED(hr)) return hr;
    bool skip_recipients = false;
    for (ULONG i = 0; i < ciidExclude && rgiidExclude; ++i)
      if (rgiidExclude[i] == IID_IMessage) skip_recipients = true;
    if (!skip_recipients && IsMessageObject() && target->IsMessageObject())
      return target->PutRecipients(RecipientRows());
    return S_OK;
  }
  STDMETHODIMP GetNamesFromIDs(LPSPropTagArray* tags, LPGUID guid, ULONG flags, ULONG* count,
                               LPMAPINAMEID** names) override {
    if (!tags || !count || !names) return MAPI_E_INVALID_PARAMETER;
    if (flags & MAPI_UNICODE) return MAPI_E_BAD_CHARWIDTH;
    *count = 0;
    *names = nullptr;
    std::vector<ULONG> ids;
    // A null *tags asks for the stored named properties and returns a new tag array in the same
    // order as the names; otherwise the caller's tags are answered position by position.
    bool listed = *tags != nullptr;
    if (listed) {
      for (ULONG i = 0; i < (*tags)->cValues; ++i) ids.push_back(PROP_ID((*tags)->aulPropTag[i]));
    } else {
      for (const auto& [id, p] : Stored())
        if (id >= 0x8000) ids.push_back(id);
    }
    void* buf = nullptr;
    std::size_t n = ids.empty() ? 1 : ids.size();
    if (HRESULT hr = MAPIAllocateBuffer(static_cast<ULONG>(sizeof(LPMAPINAMEID) * n), &buf);
        FAILED(hr))
      return hr;
    auto* arr = static_cast<LPMAPINAMEID*>(buf);
    bool errors = false;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      arr[i] = nullptr;
      GUID g{};
      ULONG kind = 0;
      LONG lid = 0;
      std::string name;
      // An id below 0x8000, an unknown id or a name from a set other than *guid leaves a null
      // entry, so arr[i] still belongs to tag i.
      if (ids[i] < 0x8000 || !NameOf(ids[i], &g, &kind, &lid, &name) || (guid && !(*guid == g))) {
        errors = true;
        continue;
      }
      void *rec = nullptr, *gp = nullptr;
      // Linked to buf, so a single MAPIFreeBuffer on buf releases the array with all its names,
      // here on failure and later in the caller.
      if (FAILED(MAPIAllocateMore(sizeof(MAPINAMEID), buf, &rec)) ||
          FAILED(MAPIAllocateMore(sizeof(GUID), buf, &gp))) {
        MAPIFreeBuffer(buf);
        return MAPI_E_NOT_ENOUGH_MEMORY;
      }
      std::memcpy(gp, &g, sizeof(GUID));
      auto* nm = static_cast<LPMAPINAMEID>(rec);
      nm->lpguid = static_cast<LPGUID>(gp);
      nm->ulKind = kind;
      if (kind == MNID_ID) {
        nm->Kind.lID = lid;
      } else {
        std::u16string wide(name.begin(), name.end());
        void* w = nullptr;
        if (FAILED(MAPIAllocateMore(static_cast<ULONG>((wide.size() + 1) * 2), buf, &w))) {
          MAPIFreeBuffer(buf);
          return MAPI_E_NOT_ENOUGH_MEMORY;
        }
        std::memcpy(w, wide.c_str(), (wide.size() + 1) * 2);
        nm->Kind.lpwstrName = static_cast<char16_t*>(w);
      }
      arr[i] = nm;
    }
    if (!listed) {
      // Not linked to buf: the caller frees the tags and the names separately.
      void* t = nullptr;
      if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(n)), &t))) {
        MAPIFreeBuffer(buf);
        return MAPI_E_NOT_ENOUGH_MEMORY;
      }
      auto* ta = static_cast<LPSPropTagArray>(t);
      ta->cValues = static_cast<ULONG>(ids.size());
      for (std::size_t i = 0; i < ids.size(); ++i)
        ta->aulPropTag[i] = PROP_TAG(PT_UNSPECIFIED, ids[i]);
      *tags = ta;
    }
    *count = static_cast<ULONG>(ids.size());
    *names = arr;
    return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
  }
  STDMETHODIMP GetIDsFromNames(ULONG count, LPMAPINAMEID* names, ULONG flags,
                               LPSPropTagArray* out) override {
    if (!out) return MAPI_E_INVALID_PARAMETER;
    *out = nullptr;
    if (flags & ~MAPI_CREATE) return MAPI_E_UNKNOWN_FLAGS;
    if (count == 0 || !names) return Fail(MAPI_E_NO_SUPPORT, "Listing every name is not kept");
    // With refuse_names set, MAPI_CREATE is accepted but acts as a plain lookup.
    bool create = (flags & MAPI_CREATE) && !GetHooks().refuse_names;
    void* buf = nullptr;
    if (HRESULT hr = MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(count)), &buf);
        FAILED(hr))
      return hr;
    auto* arr = static_cast<LPSPropTagArray>(buf);
    arr->cValues = count;
    bool errors = false;
    for (ULONG i = 0; i < count; ++i) {
      const MAPINAMEID* n = names[i];
      // Stays 0 for a null name, one without a GUID or one of an unknown kind. Its slot then holds
      // a PT_ERROR tag and the remaining names are still resolved.
      ULONG id = 0;
      if (n && n->lpguid &&
          (n->ulKind == MNID_ID || (n->ulKind == MNID_STRING && n->Kind.lpwstrName)))
        id = MapName(*n->lpguid, n->ulKind, n->ulKind == MNID_ID ? n->Kind.lID : 0, NameText(*n),
                     create);
      arr->aulPropTag[i] = id ? PROP_TAG(PT_UNSPECIFIED, id) : PROP_TAG(PT_ERROR, 0);
      if (!id) errors = true;
    }
    *out = arr;
    return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
  }

 protected:
  static HRESULT AnswerProblems(const std::vector<SPropProblem>& found,
                                LPSPropProblemArray* problems) {
    // A caller that passes no problem pointer gets S_OK even when some values were refused, so
    // S_OK alone does not mean everything was applied.
    if (!problems || found.empty()) return S_OK;
    void* buf = nullptr;
    if (HRESULT hr =
            MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropProblemArray(found.size())), &buf);
        FAILED(hr))
      return hr;
    auto* arr = static_cast<LPSPropProblemArray>(buf);
    arr->cProblem = static_cast<ULONG>(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) arr->aProblem[i] = found[i];
    *problems = arr;
    return S_OK;
  }
};

}  // namespace platform::mapi
