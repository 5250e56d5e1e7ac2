// The form's last-error record: what GetLastError hands out after each kind of recorded failure.
// Every record is one MAPI block freed by one MAPIFreeBuffer (the suite runs under ASan, which
// reports a block left behind or freed twice).
#include "formserver/utils/KrLastError.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/errors.h"
#include "platform/mapi/mapi_types.h"
#include "platform/resources/resources.h"

namespace {

constexpr const char* kComponent = "KrFormServer";

// A MAPI object whose GetLastError answers as told (only that method is ever called).
class FailingObject : public IMAPIProp {
 public:
  // The text pointer is kept, not copied, so it must outlive the object; the tests pass literals.
  // A null text means that the object hands out no record.
  FailingObject(HRESULT answer, const char* text) : m_answer(answer), m_text(text) {}
  STDMETHODIMP GetLastError(HRESULT, ULONG, LPMAPIERROR* error) override {
    *error = nullptr;
    if (m_text != nullptr) {
      // A record of the object's own, with its text and no component.
      const std::string text = m_text;
      // Record and text share one block, as MAPI callers expect, so the single MAPIFreeBuffer in
      // KrLastError releases both.
      LPVOID block = nullptr;
      MAPIAllocateBuffer(static_cast<ULONG>(sizeof(MAPIERROR) + text.size() + 1), &block);
      auto* record = static_cast<LPMAPIERROR>(block);
      char* copy = static_cast<char*>(block) + sizeof(MAPIERROR);
      text.copy(copy, text.size());
      copy[text.size()] = '\0';
      *record = MAPIERROR{1, copy, nullptr, 77, 4242};
      *error = record;
    }
    // The answer does not depend on the text, so a failure that still hands out a record can be
    // played as well.
    return m_answer;
  }
  STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The count is fixed because the tests keep the object on the stack; a Release must never delete
  // it.
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SaveChanges(ULONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetProps(LPSPropTagArray, ULONG, ULONG*, LPSPropValue*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP GetPropList(ULONG, LPSPropTagArray*) override { return E_NOTIMPL; }
  STDMETHODIMP OpenProperty(ULONG, LPCIID, ULONG, ULONG, LPUNKNOWN*) override { return E_NOTIMPL; }
  STDMETHODIMP SetProps(ULONG, LPSPropValue, LPSPropProblemArray*) override { return E_NOTIMPL; }
  STDMETHODIMP DeleteProps(LPSPropTagArray, LPSPropProblemArray*) override { return E_NOTIMPL; }
  STDMETHODIMP CopyTo(ULONG, LPCIID, LPSPropTagArray, ULONG_PTR, LPVOID, LPCIID, LPVOID, ULONG,
                      LPSPropProblemArray*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP GetNamesFromIDs(LPSPropTagArray*, LPGUID, ULONG, ULONG*, LPMAPINAMEID**) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP GetIDsFromNames(ULONG, LPMAPINAMEID*, ULONG, LPSPropTagArray*) override {
    return E_NOTIMPL;
  }

 private:
  HRESULT m_answer;
  const char* m_text;
};

// Holds copies of what GetLastError handed out, so the checks can run after the block has been
// freed.
struct Record {
  HRESULT answer = S_OK;
  bool present = false;
  ULONG context = 0;
  ULONG low_level = 0;
  std::string text;
  std::string component;
};

// Asks once, checks the layout of the block and frees it, so no test has to handle the raw
// pointer.
Record Ask(KrLastError& record, HRESULT result, ULONG flags = 0) {
  Record out;
  // The marker value tells an out pointer left alone from one set to null: a refusal leaves it,
  // while a request without a match clears it.
  LPMAPIERROR error = reinterpret_cast<LPMAPIERROR>(0xdeadbeef);
  out.answer = record.GetLastError(result, flags, &error);
  if (error == reinterpret_cast<LPMAPIERROR>(0xdeadbeef)) {
    out.text = "<untouched>";
    return out;
  }
  if (error == nullptr) return out;
  out.present = true;
  out.context = error->ulContext;
  out.low_level = error->ulLowLevelError;
  out.text = error->lpszError;
  out.component = error->lpszComponent;
  // The texts lie inside the one block, right behind the record.
  const char* block_end = reinterpret_cast<const char*>(error) + sizeof(MAPIERROR);
  // These compare addresses, not characters. For the text "Access is denied." (17 characters) the
  // component must start 18 bytes behind the record.
  EXPECT_EQ(error->lpszError, block_end);
  EXPECT_EQ(error->lpszComponent, block_end + out.text.size() + 1);
  MAPIFreeBuffer(error);
  return out;
}

TEST(KrLastError, RecordsFromRecordedResults) {
  struct Case {
    HRESULT recorded;
    ULONG context;
    ULONG low_level;
    const char* text;
  } cases[] = {
      {MAPI_E_NOT_FOUND, 8008, 0, "The object was not found."},
      {E_ACCESSDENIED, 8005, 5, "Access is denied."},
      {HRESULT_FROM_WIN32(2), 8002, 2, "There was an error during a call to the operating system."},
      // An interface result outside the table, and an RPC result.
      {static_cast<HRESULT>(0x80040999), 8003, 0, "An unknown error has occured."},
      {static_cast<HRESULT>(0x800106BA), 8001, 0x06BA, "The RPC run-time libraries failed."},
      {static_cast<HRESULT>(0x00040181), 8021, 0, "The operation completed with a warning."},
  };
  // The cases take each way to a text: the table (0x8004010F is at index 8, so 8008), then the
  // facility for results outside it. HRESULT_FROM_WIN32(2) is 0x80070002, which gives 8002 with
  // the low-level error 2.
  for (const Case& c : cases) {
    KrLastError record(kComponent);
    EXPECT_EQ(record.SetLastError(c.recorded), c.recorded);
    const Record got = Ask(record, c.recorded);
    EXPECT_EQ(got.answer, S_OK);
    EXPECT_TRUE(got.present) << std::hex << c.recorded;
    EXPECT_EQ(got.context, c.context) << std::hex << c.recorded;
    EXPECT_EQ(got.low_level, c.low_level) << std::hex << c.recorded;
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.component, kComponent);
    // Asked for another result: nothing.
    const Record other = Ask(record, E_FAIL);
    EXPECT_EQ(other.answer, S_OK);
    EXPECT_FALSE(other.present) << other.text;
  }
}

TEST(KrLastError, EveryResultOfTheTableHasAText) {
  KrLastError record(nullptr);
  // The range is the 22 ids of the table, 8000 + 0 to 8000 + 21; a missing or empty string would
  // give length 0.
  for (ULONG id = 8000; id <= 8021; ++id) {
    char text[256] = "";
    EXPECT_GT(LoadStringA(nullptr, id, text, sizeof text), 0) << id;
  }
  // MAPI_E_BAD_CHARWIDTH is at index 15 and E_UNEXPECTED at index 20, which pins the order of the
  // table at two places.
  EXPECT_EQ(KrLastError::GetErrorStringId(MAPI_E_BAD_CHARWIDTH), 8015u);
  EXPECT_EQ(KrLastError::GetErrorStringId(E_UNEXPECTED), 8020u);
  record.SetLastError(E_OUTOFMEMORY);
  EXPECT_EQ(Ask(record, E_OUTOFMEMORY).component, "") << "no component name: empty";
}

TEST(KrLastError, NothingRecordedGivesNoRecord) {
  KrLastError record(kComponent);
  EXPECT_FALSE(Ask(record, S_OK).present);
  record.SetLastError(E_FAIL);
  // Success wipes the failure before it. S_OK then equals the kept result but the state says none,
  // and E_FAIL no longer equals it, so both requests come back empty.
  record.SetLastError(S_OK);
  EXPECT_FALSE(Ask(record, S_OK).present);
  EXPECT_FALSE(Ask(record, E_FAIL).present);
}

TEST(KrLastError, UnicodeIsRefusedAndReplacesTheRecordedResult) {
  KrLastError record(kComponent);
  record.SetLastError(MAPI_E_NOT_FOUND);
  // The refusal itself becomes the recorded result, which is why the next request for
  // MAPI_E_NOT_FOUND finds nothing and the one after it finds the record for 8015.
  EXPECT_EQ(Ask(record, MAPI_E_NOT_FOUND, MAPI_UNICODE).answer, MAPI_E_BAD_CHARWIDTH);
  EXPECT_FALSE(Ask(record, MAPI_E_NOT_FOUND).present);
  EXPECT_EQ(Ask(record, MAPI_E_BAD_CHARWIDTH).context, 8015u);
  // Called directly because Ask always passes a valid pointer.
  EXPECT_EQ(record.GetLastError(MAPI_E_BAD_CHARWIDTH, 0, nullptr), E_INVALIDARG);
  EXPECT_TRUE(Ask(record, E_INVALIDARG).present) << "the refused call is the recorded one now";
}

TEST(KrLastError, RecordsFromAFailingObject) {
  {
    FailingObject object(S_OK, "Store is offline");
    KrLastError record(kComponent);
    // The answer is the result passed in, not the object's S_OK, so a caller can return it
    // straight on.
    EXPECT_EQ(record.SetLastErrorFromObject(MAPI_E_CALL_FAILED, &object), MAPI_E_CALL_FAILED);
    const Record got = Ask(record, MAPI_E_CALL_FAILED);
    EXPECT_EQ(got.text, "Store is offline");
    EXPECT_EQ(got.component, "") << "the object named none";
    // Context and low-level error come from the object's record; a plain result would have given
    // the string id as its context.
    EXPECT_EQ(got.context, 4242u);
    EXPECT_EQ(got.low_level, 77u);
    // A second record of the same error is a block of its own.
    EXPECT_EQ(Ask(record, MAPI_E_CALL_FAILED).text, "Store is offline");
  }
  {
    FailingObject object(S_OK, nullptr);
    KrLastError record(kComponent);
    // The object succeeds but gives no record, so KrLastError builds a substitute with this fixed
    // text.
    record.SetLastErrorFromObject(MAPI_E_CALL_FAILED, &object);
    EXPECT_EQ(Ask(record, MAPI_E_CALL_FAILED).text, "Error description is not available");
  }
  {
    // The object's own failure is the answer, and what it returned is freed.
    FailingObject object(MAPI_E_NOT_ENOUGH_MEMORY, "partial");
    KrLastError record(kComponent);
    record.SetLastErrorFromObject(MAPI_E_CALL_FAILED, &object);
    const Record got = Ask(record, MAPI_E_CALL_FAILED);
    // The request fails with the object's own error, not with the recorded one, and the out
    // pointer is null.
    EXPECT_EQ(got.answer, MAPI_E_NOT_ENOUGH_MEMORY);
    EXPECT_FALSE(got.present);
  }
  {
    // A plain result recorded later drops the object's error.
    FailingObject object(S_OK, "kept");
    KrLastError record(kComponent);
    record.SetLastErrorFromObject(MAPI_E_CALL_FAILED, &object);
    record.SetLastError(MAPI_E_CALL_FAILED);
    // MAPI_E_CALL_FAILED has the value of E_FAIL, index 1 in the table, so the plain result takes
    // string 8001.
    EXPECT_EQ(Ask(record, MAPI_E_CALL_FAILED).text, "The RPC run-time libraries failed.");
  }
}

}  // namespace
