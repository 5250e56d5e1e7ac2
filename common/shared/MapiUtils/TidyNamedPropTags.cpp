// Resolving and writing the submit's named properties on one item.
#include "common/shared/MapiUtils/TidyNamedPropTags.h"

#include <cstring>

#include "common/shared/MapiUtils/KrNamedProps.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/trace/WriteTrace.h"
#include "platform/mapi/storage.h"

// Turns a fixed list of named property ids into the tags the item's store gave them, then writes
// one submit's values under those tags. Attaching a message comes first, in the constructor or
// through Attach: it keeps the item and fills the tag array that GetNamedTag searches.
// SetMessageProps takes its named tags from there, sends all values in one SetProps call and
// passes lists refused for their size to WriteStreamProperty. SaveChanges is not called here, so
// keeping the written values is left to the owner of the item. Exceptions are caught inside the
// methods and come back as E_FAIL.
TidyNamedPropTags::TidyNamedPropTags(IMAPIProp* message) {
  if (message) Attach(message);
}

TidyNamedPropTags::~TidyNamedPropTags() = default;

HRESULT TidyNamedPropTags::Attach(IMAPIProp* message) {
  if (!message) return E_INVALIDARG;
  try {
    // The smart pointer takes its own reference, so the item outlives the caller's pointer for as
    // long as this object needs it.
    m_message = message;
    // Must be set before resolving, because ResolveNamedProps refuses to run on an object that is
    // not attached.
    m_attached = true;
    // The result is dropped on purpose of the contract: with no tag array, GetNamedTag gives 0 and
    // SetMessageProps then ends in MAPI_E_NOT_FOUND.
    ResolveNamedProps();
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT TidyNamedPropTags::ResolveNamedProps() {
  if (!m_message || !m_attached) return E_INVALIDARG;
  try {
    LPMAPINAMEID names[kResolvedCount];
    for (int i = 0; i < kResolvedCount; ++i) names[i] = KrNamedPropName(kResolved[i]);
    // Tags come back in the order of the names, so entry i belongs to kResolved[i]. Taking the
    // address of m_tags frees the array of an earlier attach first.
    return m_message->GetIDsFromNames(kResolvedCount, names, MAPI_CREATE, &m_tags);
  } catch (...) {
    return E_FAIL;
  }
}

ULONG TidyNamedPropTags::GetNamedTag(const GUID&, ULONG, LONG id, HRESULT* result) {
  if (result) *result = S_OK;
  try {
    if (!m_message || !m_attached || !m_tags.Get()) {
      if (result) *result = E_INVALIDARG;
      return 0;
    }
    // Bounded by the returned count as well, so a shorter array is not overrun. For example, id
    // 0x8008 is at index 2 and gives aulPropTag[2].
    for (int i = 0; i < kResolvedCount && i < static_cast<int>(m_tags->cValues); ++i)
      if (kResolved[i] == id) return m_tags->aulPropTag[i];
    if (result) *result = E_INVALIDARG;
    return 0;
  } catch (...) {
    if (result) *result = E_FAIL;
    return 0;
  }
}

HRESULT TidyNamedPropTags::SetMessageProps(const std::string& guid, const std::string& accountId,
                                           const std::string& msisdns, const std::string& names,
                                           const std::string& statusTexts,
                                           const std::string& statusLabels,
                                           const std::string& comment, DWORD sendTimeLow,
                                           DWORD sendTimeHigh, const std::string& version) {
  if (!m_message || !m_attached) return E_INVALIDARG;
  try {
    // Folds a failed lookup, a PT_ERROR tag and a zero property id into 0, so one test below
    // covers them. Otherwise the type is put in: 0x80050000 with PT_STRING8 becomes 0x8005001E.
    auto tag = [&](LONG id, ULONG type) -> ULONG {
      HRESULT hr = S_OK;
      ULONG t = GetNamedTag(PS_KR_NAMEDPROPS, MNID_ID, id, &hr);
      return FAILED(hr) || PROP_TYPE(t) == PT_ERROR || PROP_ID(t) == 0 ? 0
                                                                       : CHANGE_PROP_TYPE(t, type);
    };
    const ULONG listTags[] = {tag(NP_RECIP_MSISDNS, PT_STRING8), tag(NP_RECIP_NAMES, PT_STRING8),
                              tag(NP_RECIP_STATUS_TEXTS, PT_STRING8),
                              tag(NP_RECIP_STATUS_LABELS, PT_STRING8)};
    // Same order as listTags: index l must mean the same list in both when a refused one is
    // streamed.
    const std::string* lists[] = {&msisdns, &names, &statusTexts, &statusLabels};
    // The order is fixed by the filling below: entries 0 to 5 pair with texts, 6 to 8 go to v[8]
    // to v[10].
    const ULONG named[] = {tag(NP_MSG_GUID, PT_STRING8),
                           tag(NP_ACCOUNT_ID, PT_STRING8),
                           listTags[0],
                           listTags[1],
                           listTags[2],
                           listTags[3],
                           tag(NP_SUBMIT_FLAG, PT_BOOLEAN),
                           tag(NP_SERVER_MSG_ID, PT_SYSTIME),
                           tag(NP_VERSION, PT_STRING8)};
    for (ULONG t : named) {
      // A name the store did not map has no tag to write: the submit must not pass for done.
      if (t == 0) {
        auto record = KR_TRACE_RECORD(1, "TidyNamedPropTags::SetMessageProps");
        WriteTrace(&record, "Named properties are not mapped on this item.");
        return MAPI_E_NOT_FOUND;
      }
    }

    TidyPropValueArray values;
    constexpr ULONG kCount = 12;
    if (HRESULT hr =
            MAPIAllocateBuffer(kCount * sizeof(SPropValue), reinterpret_cast<void**>(&values));
        FAILED(hr))
      return hr;
    std::memset(values.Get(), 0, kCount * sizeof(SPropValue));
    SPropValue* v = values.Get();
    // SPropValue wants a non-const pointer. The strings stay with their owners and must live until
    // SetProps returns; freeing the array does not touch them.
    auto text = [](const std::string& s) { return const_cast<char*>(s.c_str()); };
    const std::string messageClass = KR_MESSAGE_CLASS;
    v[0].ulPropTag = PR_MESSAGE_CLASS;
    v[0].Value.lpszA = text(messageClass);
    v[1].ulPropTag = PR_CLIENT_SUBMIT_TIME;
    v[1].Value.ft = FILETIME{sendTimeLow, sendTimeHigh};
    const std::string* texts[] = {&guid, &accountId, &msisdns, &names, &statusTexts, &statusLabels};
    // Shifted by the two standard properties in front: i = 2 puts msisdns into v[4] under
    // named[2].
    for (int i = 0; i < 6; ++i) {
      v[2 + i].ulPropTag = named[i];
      v[2 + i].Value.lpszA = text(*texts[i]);
    }
    v[8].ulPropTag = named[6];
    v[8].Value.b = FALSE;
    v[9].ulPropTag = named[7];
    v[9].Value.ft = FILETIME{0, 0};
    v[10].ulPropTag = named[8];
    v[10].Value.lpszA = text(version);
    v[11].ulPropTag = PR_COMMENT;
    v[11].Value.lpszA = text(comment);

    // SetProps can succeed as a whole and still refuse single properties, which it reports here; a
    // null array means there were none.
    TidyMAPIBuffer<SPropProblemArray*> problems;
    HRESULT hr = m_message->SetProps(kCount, v, &problems);
    if (FAILED(hr)) return hr;
    HRESULT result = S_OK;
    for (ULONG p = 0; problems.Get() && p < problems->cProblem; ++p) {
      const SPropProblem& problem = problems->aProblem[p];
      if (problem.scode != MAPI_E_NOT_ENOUGH_MEMORY) continue;
      for (int l = 0; l < 4; ++l) {
        if (problem.ulPropTag != listTags[l]) continue;
        // Too long for SetProps: through a stream; every list is written, the first failure
        // is what the submit hears.
        HRESULT written = WriteStreamProperty(m_message, listTags[l], *lists[l]);
        if (FAILED(written)) {
          auto record = KR_TRACE_RECORD(1, "TidyNamedPropTags::SetMessageProps");
          WriteTrace(&record, "Failed to stream the list 0x%08X: %s", listTags[l],
                     GetKrErrorName(written).c_str());
          if (SUCCEEDED(result)) result = written;
        }
      }
    }
    return result;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT TidyNamedPropTags::WriteStreamProperty(IMAPIProp* message, ULONG tag,
                                               const std::string& text) {
  // The object must be attached even though the write goes to the message passed in.
  if (!message || !m_message || !m_attached) return E_INVALIDARG;
  try {
    CComPtr<IStream> stream;
    HRESULT hr = message->OpenProperty(tag, &IID_IStream, STGM_READWRITE, 0,
                                       reinterpret_cast<IUnknown**>(&stream));
    if (FAILED(hr)) return hr;
    ULONG written = 0;
    hr = stream->Write(text.c_str(), static_cast<ULONG>(text.size() + 1), &written);
    if (FAILED(hr)) return hr;
    // The text counts as written only once the commit succeeds, so its result is the method's
    // result.
    return stream->Commit(STGC_DEFAULT);
  } catch (...) {
    return E_FAIL;
  }
}
