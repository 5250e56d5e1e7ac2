/*
 * Keeps the last failure of a form object and turns it into a MAPIERROR on request. The setters
 * leave one of three states behind: nothing, a plain result, or a result together with the failing
 * object's own record. GetLastError answers with a record only when asked for the very result
 * kept. A plain result gets its text from the string table, while an object's record is copied, so
 * the kept one stays available for further requests. Build makes each record as one block, and a
 * refused request replaces the kept failure with its own error.
 */
#include "formserver/utils/KrLastError.h"

#include <cstring>
#include <iterator>

#include "formserver/resources/resource.h"
#include "legacy/qbase/Application/QGlobalData.h"
#include "platform/base/errors.h"
#include "platform/base/process_exit.h"
#include "platform/mapi/mapi_types.h"
#include "platform/resources/resources.h"

namespace {

// The results with a text of their own; the text of the result at index i is string 8000 + i.
constexpr HRESULT kKnownResults[] = {
    static_cast<HRESULT>(0x00000000), static_cast<HRESULT>(0x80004005),
    static_cast<HRESULT>(0x8007000E), static_cast<HRESULT>(0x80070057),
    static_cast<HRESULT>(0x80004002), static_cast<HRESULT>(0x80070005),
    static_cast<HRESULT>(0x8004010B), static_cast<HRESULT>(0x80040102),
    static_cast<HRESULT>(0x8004010F), static_cast<HRESULT>(0x80040106),
    static_cast<HRESULT>(0x80040110), static_cast<HRESULT>(0x80040107),
    static_cast<HRESULT>(0x80040113), static_cast<HRESULT>(0x80040116),
    static_cast<HRESULT>(0x8004011B), static_cast<HRESULT>(0x80040103),
    static_cast<HRESULT>(0x8004011C), static_cast<HRESULT>(0x800401F0),
    static_cast<HRESULT>(0x00040380), static_cast<HRESULT>(0x80040108),
    static_cast<HRESULT>(0x8000FFFF), static_cast<HRESULT>(0x00040181),
};
// The position in the table decides the string id, so 22 entries cover 8000 to 8021. An entry
// added, removed or moved needs the string table changed with it; this check catches a changed
// count but not a changed order.
static_assert(std::size(kKnownResults) == 22);

// The longest error text a record takes from the string table.
constexpr int kMaxTextLength = 255;

ULONG Facility(HRESULT result) {
  // Bits 16 to 28 hold the facility: 0x80070005 shifted gives 0x8007, and the mask drops the
  // severity bit, leaving 7 (FACILITY_WIN32).
  return (static_cast<ULONG>(result) >> 16) & 0x1FFF;
}

std::string TextOrEmpty(const char* text) {
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

KrLastError::KrLastError(const char* component) : m_component(TextOrEmpty(component)) {}

KrLastError::~KrLastError() {
  FreeObjectError();
}

// Clearing the pointer makes a second call harmless, which matters because the setters, the
// refusals and the destructor all come through here.
void KrLastError::FreeObjectError() {
  if (m_objectError != nullptr) MAPIFreeBuffer(m_objectError);
  m_objectError = nullptr;
}

ULONG KrLastError::GetErrorStringId(HRESULT result) {
  for (size_t i = 0; i < std::size(kKnownResults); ++i)
    if (kKnownResults[i] == result) return IDS_ERROR_FIRST + static_cast<ULONG>(i);
  // Reached only by results outside the table, so E_ACCESSDENIED keeps its own text (8005)
  // although its facility is WIN32.
  switch (Facility(result)) {
    case FACILITY_RPC:
      return IDS_ERROR_RPC;
    case FACILITY_NULL:
    case FACILITY_WIN32:
      return IDS_ERROR_SYSTEM;
    default:
      return IDS_ERROR_UNKNOWN;
  }
}

HRESULT KrLastError::SetLastError(HRESULT result) {
  FreeObjectError();
  m_result = result;
  // S_OK clears the state, so a later request for S_OK gets no record even though the result
  // matches. A warning such as 0x00040181 is not S_OK and is kept.
  m_state = result != S_OK ? kResult : kNone;
  return result;
}

HRESULT KrLastError::SetLastErrorFromObject(HRESULT result, IMAPIProp* object) {
  if (object == nullptr) return SetLastError(result);
  m_state = kObjectError;
  m_result = result;
  // The earlier record must go before the call below, which overwrites the pointer and would leak
  // the block.
  FreeObjectError();
  m_objectAnswer = object->GetLastError(result, 0, &m_objectError);
  if (FAILED(m_objectAnswer)) {
    // A failing object may still have handed out a record; it is freed, and GetLastError later
    // returns the failure itself.
    FreeObjectError();
  } else if (m_objectError == nullptr) {
    // The object has nothing to say: a record of our own says so.
    if (FAILED(Build(0, 0, 0, "Error description is not available", "", &m_objectError)))
      m_objectAnswer = E_OUTOFMEMORY;
  }
  return result;
}

HRESULT KrLastError::Build(ULONG version, ULONG low_level, ULONG context, const std::string& text,
                           const std::string& component, LPMAPIERROR* error) {
  // Each text needs one byte more for its terminator: "Store is offline" (16) with an empty
  // component takes sizeof(MAPIERROR) + 18 bytes.
  const size_t size = sizeof(MAPIERROR) + text.size() + 1 + component.size() + 1;
  LPVOID block = nullptr;
  if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(size), &block))) return E_OUTOFMEMORY;
  auto* record = static_cast<LPMAPIERROR>(block);
  char* error_text = static_cast<char*>(block) + sizeof(MAPIERROR);
  std::memcpy(error_text, text.c_str(), text.size() + 1);
  char* component_text = error_text + text.size() + 1;
  std::memcpy(component_text, component.c_str(), component.size() + 1);
  record->ulVersion = version;
  record->lpszError = error_text;
  record->lpszComponent = component_text;
  record->ulLowLevelError = low_level;
  record->ulContext = context;
  *error = record;
  return S_OK;
}

HRESULT KrLastError::GetLastError(HRESULT result, ULONG flags, LPMAPIERROR* error) {
  // Both refusals return before the out pointer is written, so the caller must not read or free it
  // after them.
  if (IsBadWritePtr(error, sizeof(LPMAPIERROR))) {
    FreeObjectError();
    m_result = E_INVALIDARG;
    m_state = kResult;
    return E_INVALIDARG;
  }
  if (flags & MAPI_UNICODE) {
    FreeObjectError();
    m_result = MAPI_E_BAD_CHARWIDTH;
    m_state = kResult;
    return MAPI_E_BAD_CHARWIDTH;
  }
  *error = nullptr;
  if (result != m_result || m_state == kNone) return S_OK;

  if (m_state == kResult) {
    const ULONG facility = Facility(m_result);
    // 0x800106BA (RPC) gives 0x06BA and 0x80070005 gives 5, but 0x8004010F belongs to another
    // facility and gives 0.
    const ULONG low_level =
        facility == FACILITY_NULL || facility == FACILITY_RPC || facility == FACILITY_WIN32
            ? static_cast<ULONG>(m_result) & 0xFFFF
            : 0;
    const ULONG context = GetErrorStringId(m_result);
    char text[kMaxTextLength + 1] = "";
    LoadStringA(QGlobalData::GetInstance(), context, text, sizeof text);
    return Build(0, low_level, context, text, m_component, error);
  }

  if (FAILED(m_objectAnswer)) return m_objectAnswer;
  if (m_objectError == nullptr) return S_OK;
  // The copy is the caller's to free; handing out the kept pointer would have it freed twice.
  const MAPIERROR& kept = *m_objectError;
  return Build(kept.ulVersion, kept.ulLowLevelError, kept.ulContext, TextOrEmpty(kept.lpszError),
               TextOrEmpty(kept.lpszComponent), error);
}
