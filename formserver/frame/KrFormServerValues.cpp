// The item's values kept by the form: loading them from the item, taking the composer's texts
// before a save, writing them back, and long texts through property streams.
#include <cstring>
#include <limits>

#include "common/shared/MapiUtils/KrMAPIUtility.h"
#include "formserver/frame/KrFormFrame.h"
#include "formserver/frame/KrFormServer.h"
#include "formserver/frame/KrFormServerLog.h"
#include "platform/com/stream.h"

namespace {

// Moves an item's values between a MAPI message and one property array, m_values, with an index
// per property that is -1 when the property has no slot. Loading asks for the tags in one call and
// fetches texts too large to come inline through a stream; for an unsent item the recipients
// follow. Saving first takes the composer's text into the array, then writes subject, body and
// report text back, streaming a long text the store would not take inline. Replacing the array
// resets the indexes with it, and the texts are linked to the array, so freeing it frees them too.
constexpr ULONG kLoadTags[] = {PR_MESSAGE_FLAGS,
                               PR_SUBJECT_A,
                               PR_NORMALIZED_SUBJECT_A,
                               PR_MESSAGE_CLASS_A,
                               PR_SENT_REPRESENTING_NAME,
                               PR_CLIENT_SUBMIT_TIME,
                               PR_BODY_A,
                               PR_DISPLAY_TO,
                               PR_REPORT_TEXT};
constexpr ULONG kLoadCount = sizeof(kLoadTags) / sizeof(kLoadTags[0]);

// Largest text a property stream may hand us: its bytes and the closing zero in one buffer.
constexpr unsigned long long kLargestText = std::numeric_limits<ULONG>::max() - 1ull;

}  // namespace

// The values come first and a failure there ends the load. Recipients are read only for an unsent
// item, and then their result replaces that of the values.
HRESULT KrFormServer::HrLoadFrom(LPMESSAGE message, ULONG flags) {
  HRESULT hr = HrLoadValFrom(message);
  if (FAILED(hr)) return hr;
  if ((flags & MSGFLAG_UNSENT) != 0) hr = HrLoadAdrlistFrom(message);
  return hr;
}

HRESULT KrFormServer::HrLoadValFrom(LPMESSAGE message) {
  // Freeing the array also frees the streamed and edited texts linked to it. The pointer, count
  // and indexes are cleared before the read, so a failed load leaves an empty form and no index
  // into freed memory.
  MAPIFreeBuffer(m_values);
  m_values = nullptr;
  m_valueCount = 0;
  m_indexFlags = m_indexSubject = m_indexNormSubject = m_indexClass = m_indexSender =
      m_indexSubmitTime = m_indexBody = m_indexDisplayTo = m_indexReportText = -1;
  SizedSPropTagArray(kLoadCount, tags) = {kLoadCount, {}};
  for (ULONG i = 0; i < kLoadCount; ++i) tags.aulPropTag[i] = kLoadTags[i];
  ULONG count = 0;
  LPSPropValue values = nullptr;
  // A property the item lacks does not fail the call: its slot comes back with type PT_ERROR and
  // the call returns a warning, which FAILED lets through.
  HRESULT hr = message->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &values);
  if (FAILED(hr)) {
    MAPIFreeBuffer(values);
    return RecordFrom(hr, message);
  }
  // Texts too large to come inline are read through a stream into the array's own memory.
  for (int position : {static_cast<int>(kValBody), static_cast<int>(kValReportText)}) {
    // The position serves both the returned array and kLoadTags, so these constants must follow
    // the order of the tags: the body is at 6 and the report text at 8.
    if (static_cast<ULONG>(position) >= count) continue;
    SPropValue& value = values[position];
    if (PROP_TYPE(value.ulPropTag) != PT_ERROR || value.Value.err != MAPI_E_NOT_ENOUGH_MEMORY)
      continue;
    LPSTR text = nullptr;
    // The text is allocated as part of the values array, so the one free on the error path, or the
    // next load, releases it as well.
    const HRESULT streamed = HrStreamInAux(message, kLoadTags[position], values, &text);
    if (FAILED(streamed)) {
      MAPIFreeBuffer(values);
      return streamed;
    }
    // The slot held an error until now. Giving it the real tag makes the index test below accept
    // it like a value that came inline.
    value.ulPropTag = kLoadTags[position];
    value.Value.lpszA = text;
  }
  m_values = values;
  m_valueCount = count;
  int* indexes[kLoadCount] = {&m_indexFlags, &m_indexSubject,   &m_indexNormSubject,
                              &m_indexClass, &m_indexSender,    &m_indexSubmitTime,
                              &m_indexBody,  &m_indexDisplayTo, &m_indexReportText};
  // The pointers stand in the order of kLoadTags. A missing subject has an error tag in slot 1,
  // which differs from PR_SUBJECT_A, so its index becomes -1; one that was found gets index 1.
  for (ULONG i = 0; i < kLoadCount; ++i)
    *indexes[i] = i < count && values[i].ulPropTag == kLoadTags[i] ? static_cast<int>(i) : -1;
  return hr;
}

HRESULT KrFormServer::HrLoadAdrlistFrom(LPMESSAGE message) {
  FreePadrlist(m_adrList);
  m_adrList = nullptr;
  if (m_store == nullptr) {
    const HRESULT hr = GetDefaultMsgStore(&m_store);
    if (FAILED(hr)) return Record(hr);
  }
  LPMAPITABLE table = nullptr;
  HRESULT hr = message->GetRecipientTable(0, &table);
  if (FAILED(hr)) return RecordFrom(hr, message);
  LPSRowSet rows = nullptr;
  // No column set, restriction, sort order or row limit is given, so the whole recipient table is
  // read.
  hr = HrQueryAllRows(table, nullptr, nullptr, nullptr, 0, &rows);
  table->Release();
  if (FAILED(hr)) return Record(hr);
  // A row set and an address list share their layout.
  m_adrList = reinterpret_cast<LPADRLIST>(rows);
  return hr;
}

HRESULT KrFormServer::ResetPval(ULONG count) {
  MAPIFreeBuffer(m_values);
  m_values = nullptr;
  m_valueCount = 0;
  m_indexFlags = m_indexSubject = m_indexNormSubject = m_indexClass = m_indexSender =
      m_indexSubmitTime = m_indexBody = m_indexDisplayTo = m_indexReportText = -1;
  LPVOID buffer = nullptr;
  if (MAPIAllocateBuffer(count * sizeof(SPropValue), &buffer) != S_OK || buffer == nullptr)
    return Record(E_OUTOFMEMORY);
  m_values = static_cast<LPSPropValue>(buffer);
  std::memset(m_values, 0, count * sizeof(SPropValue));
  // PT_NULL is 1, a tag with no property identifier. SetValueText recognises a free slot by such a
  // tag, at or below 0xFFFF.
  for (ULONG i = 0; i < count; ++i) m_values[i].ulPropTag = PT_NULL;
  m_valueCount = count;
  return S_OK;
}

HRESULT KrFormServer::GetDataFromUI() {
  if (m_values == nullptr) {
    const HRESULT hr = ResetPval(21);
    if (FAILED(hr)) return hr;
  }
  // A submitted SMS has already written its texts (line breaks joined); the view's raw text must
  // not overwrite them when the site saves meanwhile. An MMS gets its request, subject and body
  // only from this save.
  if (m_submitting && m_messageType != 4) return S_OK;
  // Without unsaved edits, a frame or a compose form there is no text to take, and the values stay
  // as they were loaded.
  if (IsDirty() == S_FALSE || m_frame == nullptr || m_formType != formtypeCompose) return S_OK;
  HRESULT hr = GetDataFromUIEdit(&m_indexSubject, PR_SUBJECT_A);
  if (SUCCEEDED(hr)) hr = GetDataFromUIEdit(&m_indexBody, PR_BODY_A);
  if (SUCCEEDED(hr)) hr = GetDataFromUIEdit(&m_indexReportText, PR_REPORT_TEXT);
  return hr;
}

// Subject and body both receive the view's plain text. The report text does too, except for
// message type 4, where it is the encoded message.
HRESULT KrFormServer::GetDataFromUIEdit(int* index, ULONG tag) {
  const std::string text = tag == PR_REPORT_TEXT && m_messageType == 4
                               ? m_frame->GetEncodedMessage()
                               : m_frame->GetViewMessageText();
  return SetValueText(index, tag, text);
}

// Puts a text into the slot the index names, or finds a slot and stores its number in the index.
// The text is copied, so the caller's string may go away afterwards.
HRESULT KrFormServer::SetValueText(int* index, ULONG tag, const std::string& text) {
  if (m_values == nullptr) {
    const HRESULT hr = ResetPval(21);
    if (FAILED(hr)) return hr;
  }
  bool fresh = false;
  if (*index < 0) {
    // An empty slot is preferred, then one whose property could not be read. An array from
    // ResetPval starts with empty slots; a loaded one offers those of the properties the item
    // lacks. With neither, the call fails and the index stays -1.
    int chosen = -1;
    for (ULONG i = 0; i < m_valueCount && chosen < 0; ++i)
      if (m_values[i].ulPropTag <= 0xFFFFu) chosen = static_cast<int>(i);
    for (ULONG i = 0; i < m_valueCount && chosen < 0; ++i)
      if (PROP_TYPE(m_values[i].ulPropTag) == PT_ERROR) chosen = static_cast<int>(i);
    if (chosen < 0) return Record(E_OUTOFMEMORY);
    *index = chosen;
    // A newly taken slot may still hold an error code in the value union, so its contents must not
    // be read as a string pointer.
    fresh = true;
  }
  SPropValue& entry = m_values[*index];
  const bool hasText =
      !fresh && PROP_TYPE(entry.ulPropTag) == PT_STRING8 && entry.Value.lpszA != nullptr;
  // The old buffer is reused when its current text is at least as long: "hi" goes over "hello" in
  // place, while six characters need a new block. The replaced block stays linked to the array
  // until that is freed.
  if (!hasText || std::strlen(entry.Value.lpszA) < text.size()) {
    LPVOID buffer = nullptr;
    if (MAPIAllocateMore(static_cast<ULONG>(text.size() + 1), m_values, &buffer) != S_OK)
      return Record(E_OUTOFMEMORY);
    entry.Value.lpszA = static_cast<LPSTR>(buffer);
  }
  std::memcpy(entry.Value.lpszA, text.c_str(), text.size() + 1);
  entry.ulPropTag = tag;
  return S_OK;
}

HRESULT KrFormServer::HrSaveInto(LPMESSAGE message) {
  HRESULT hr = S_OK;
  if (m_adrList != nullptr && m_dirtyAdrlist) {
    if (m_store == nullptr) {
      hr = GetDefaultMsgStore(&m_store);
      if (FAILED(hr)) return Record(hr);
    }
    // With flags 0 the list replaces all recipients of the message instead of being added to them.
    hr = message->ModifyRecipients(0, m_adrList);
    if (FAILED(hr)) return RecordFrom(hr, message);
  }
  LPVOID buffer = nullptr;
  hr = MAPIAllocateBuffer(20 * sizeof(SPropValue), &buffer);
  if (FAILED(hr) || buffer == nullptr) {
    if (SUCCEEDED(hr)) hr = E_OUTOFMEMORY;
    FsLog(1, "KrFormServer::HrSaveInto", FsHr("Failed to allocate rgvalToWrite buffer.", hr));
    return hr;
  }
  auto* toWrite = static_cast<LPSPropValue>(buffer);
  std::memset(toWrite, 0, 20 * sizeof(SPropValue));
  // This must run before the slots are copied: it may replace m_values, set indexes or move a text
  // to a new block.
  hr = GetDataFromUI();
  if (FAILED(hr)) {
    MAPIFreeBuffer(buffer);
    return hr;
  }
  // The copies share their text pointers with m_values. The write array can therefore be freed
  // alone, but m_values must stay unchanged until the writes are done.
  auto copy = [&](int index, SPropValue& out) {
    if (index >= 0)
      out = m_values[index];
    else
      out.ulPropTag = PT_NULL;
  };
  copy(m_indexSubject, toWrite[0]);
  copy(m_indexBody, toWrite[1]);
  copy(m_indexReportText, toWrite[2]);
  toWrite[3].ulPropTag = PR_MESSAGE_CLASS_A;
  toWrite[3].Value.lpszA = const_cast<LPSTR>("IPM.Note.Brevix");
  toWrite[4].ulPropTag = PR_MESSAGE_DELIVERY_TIME;
  GetSystemTimeAsFileTime(&toWrite[4].Value.ft);
  LPSPropProblemArray problems = nullptr;
  hr = message->SetProps(5, toWrite, &problems);
  if (FAILED(hr)) {
    MAPIFreeBuffer(problems);
    MAPIFreeBuffer(buffer);
    return RecordFrom(hr, message);
  }
  // SetProps can succeed as a whole and still report single properties. Those too large to pass
  // inline are sent again through a stream, from the text still held in m_values.
  for (ULONG i = 0; problems != nullptr && i < problems->cProblem; ++i) {
    const SPropProblem& problem = problems->aProblem[i];
    if (problem.scode != MAPI_E_NOT_ENOUGH_MEMORY) continue;
    const int index = problem.ulPropTag == PR_BODY_A        ? m_indexBody
                      : problem.ulPropTag == PR_REPORT_TEXT ? m_indexReportText
                                                            : -1;
    if (index < 0) continue;
    const HRESULT streamed =
        HrStreamOutAux(message, problem.ulPropTag, m_values[index].Value.lpszA);
    if (FAILED(streamed)) {
      FsLog(1, "KrFormServer::HrSaveInto",
            FsHr(problem.ulPropTag == PR_BODY_A ? "Failed to stream out PR_BODY."
                                                : "Failed to stream out PR_REPORT_TEXT.",
                 streamed));
      // The loop goes on after a failure so that the other text is still written; a later success
      // does not clear the error.
      hr = streamed;
    }
  }
  MAPIFreeBuffer(problems);
  MAPIFreeBuffer(buffer);
  return hr;
}

// Reads a whole text property into one zero-terminated buffer. With a parent the buffer belongs to
// the parent's allocation; without one the caller frees it with MAPIFreeBuffer. On failure the
// text stays null.
HRESULT KrFormServer::HrStreamInAux(LPMAPIPROP object, ULONG tag, LPVOID parent, LPSTR* text) {
  *text = nullptr;
  IStream* stream = nullptr;
  HRESULT hr = object->OpenProperty(tag, &IID_IStream, 0, 0, reinterpret_cast<LPUNKNOWN*>(&stream));
  if (FAILED(hr)) return RecordFrom(hr, object);
  STATSTG stat{};
  hr = stream->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) {
    stream->Release();
    return Record(hr);
  }
  // A size that cannot be held with its closing zero is refused, never wrapped around.
  const unsigned long long size = stat.cbSize.QuadPart;
  if (size > kLargestText) {
    stream->Release();
    return Record(E_OUTOFMEMORY);
  }
  // The largest size accepted, 4294967294, gives 4294967295 here, which still fits a ULONG. An
  // empty stream gets one byte for the zero.
  const ULONG bytes = static_cast<ULONG>(size) + 1;
  LPVOID buffer = nullptr;
  hr = parent != nullptr ? MAPIAllocateMore(bytes, parent, &buffer)
                         : MAPIAllocateBuffer(bytes, &buffer);
  if (FAILED(hr) || buffer == nullptr) {
    stream->Release();
    return Record(E_OUTOFMEMORY);
  }
  auto* out = static_cast<char*>(buffer);
  // A stream may hand out its bytes in several reads; read until the size or its end.
  ULONG total = 0;
  while (total < size) {
    ULONG got = 0;
    hr = stream->Read(out + total, static_cast<ULONG>(size - total), &got);
    // A read that delivers nothing ends the loop even if the stated size was not reached, or it
    // would spin forever.
    if (FAILED(hr) || got == 0) break;
    total += got;
  }
  stream->Release();
  if (FAILED(hr)) {
    // Memory linked to a parent must not be freed on its own; it goes with the parent.
    if (parent == nullptr) MAPIFreeBuffer(buffer);
    return Record(hr);
  }
  // The zero goes after the bytes really read, so a stream that ends early still gives a proper
  // string.
  out[total] = 0;
  *text = out;
  return S_OK;
}

HRESULT KrFormServer::HrStreamOutAux(LPMAPIPROP object, ULONG tag, const char* text) {
  IStream* stream = nullptr;
  HRESULT hr = object->OpenProperty(tag, &IID_IStream, STGM_READWRITE, 0,
                                    reinterpret_cast<LPUNKNOWN*>(&stream));
  if (FAILED(hr)) return hr;
  // The closing zero is written too, so "abc" takes four bytes and a null text is written as a
  // single zero.
  const std::size_t length = std::strlen(text != nullptr ? text : "") + 1;
  ULONG written = 0;
  hr = stream->Write(text != nullptr ? text : "", static_cast<ULONG>(length), &written);
  if (SUCCEEDED(hr)) hr = stream->Commit(0);
  stream->Release();
  return hr;
}
