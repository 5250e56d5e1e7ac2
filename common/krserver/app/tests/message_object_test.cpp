// IKrCMessage's property tags, and the binary layout of the engine's interfaces.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "common/krserver/app/CCKrApplication.h"
#include "common/krserver/app/CKrCMessage.h"
#include "common/krserver/app/CKrOptions.h"
#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/KrMessage/MsgStatus.h"
#include "platform/com/oleauto.h"
#include "platform/framework/atl_base.h"

namespace {

using platform::com::AnsiFromBstr;
using platform::com::BstrFromAnsi;

// Each test gets a fresh IKrCMessage from its ATL creator and drives it through SetProperty and
// GetProperty with hand-built VARIANTs. What the properties report is then checked a second way,
// by parsing the GetXml output with CKrMessage. The tests after the fixture build their own
// objects, for aggregation and for the class factories, or create none and compare vtable slots
// with dispids, because early-bound callers depend on those positions.
class MessageObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here can leave msg_ null, which is why TearDown tests it before releasing.
    ASSERT_EQ(CKrCMessage::_CreatorClass::CreateInstance(nullptr, IID_IKrCMessage,
                                                         reinterpret_cast<void**>(&msg_)),
              S_OK);
  }
  void TearDown() override {
    if (msg_ != nullptr) msg_->Release();
  }
  // The fixture keeps ownership of the BSTR: VariantClear frees it whether the object accepted the
  // value or refused it. The HRESULT is handed back unchecked so that tests can also expect
  // refusals.
  HRESULT SetText(LONG tag, const std::string& text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = BstrFromAnsi(text);
    const HRESULT hr = msg_->SetProperty(tag, &v);
    VariantClear(&v);
    return hr;
  }
  // The vt argument picks the union member that is filled. VT_INT is the type the object accepts;
  // tests pass VT_I4 to provoke a refusal. Integers own no memory, so no VariantClear is needed.
  HRESULT SetNumber(LONG tag, int value, VARTYPE vt = VT_INT) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    if (vt == VT_INT)
      v.intVal = value;
    else
      v.lVal = value;
    return msg_->SetProperty(tag, &v);
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. If the type is
  // wrong the result is an empty string, so bstrVal is read only when it holds a BSTR.
  std::string GetText(LONG tag) {
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(msg_->GetProperty(tag, &v), S_OK) << "tag " << tag;
    EXPECT_EQ(v.vt, VT_BSTR) << "tag " << tag;
    const std::string text = v.vt == VT_BSTR ? AnsiFromBstr(v.bstrVal) : "";
    VariantClear(&v);
    return text;
  }
  // Numbers are written as VT_INT but read back as VT_I4, so a VARIANT from GetProperty cannot be
  // passed straight back to SetProperty.
  LONG GetNumber(LONG tag) {
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(msg_->GetProperty(tag, &v), S_OK) << "tag " << tag;
    EXPECT_EQ(v.vt, VT_I4) << "tag " << tag;
    return v.lVal;
  }

  IKrCMessage* msg_ = nullptr;
};

TEST_F(MessageObjectTest, TextTagsRoundTrip) {
  // The values include a non-ASCII byte, a CRLF and the characters < and &, which XML has to
  // escape. They therefore also test the envelope encoding below.
  struct Row {
    LONG tag;
    const char* value;
  } rows[] = {{KRTAG_ENTRYID, "entry-1"},
              {KRTAG_STOREENTRYID, "store-1"},
              {KRTAG_PARENTENTRYID, "parent-1"},
              {KRTAG_GLOBALID, "global-1"},
              {KRTAG_SENDERMSISDN, "+4790000000"},
              {KRTAG_SUBJECT, "Caf\xe9 subject"},
              {KRTAG_TEXT, "Line one\r\nline <two> & more"},
              {KRTAG_GUID, "{ABC-123}"}};
  for (const Row& row : rows) {
    EXPECT_EQ(SetText(row.tag, row.value), S_OK) << "tag " << row.tag;
    EXPECT_EQ(GetText(row.tag), row.value) << "tag " << row.tag;
  }
  // The envelope carries them.
  BSTR xml = nullptr;
  // GetXml gives the caller a BSTR to free. Parsing it with a separate CKrMessage shows that the
  // values reached the envelope, beyond being readable through GetProperty.
  ASSERT_EQ(msg_->GetXml(&xml), S_OK);
  CKrMessage parsed;
  ASSERT_EQ(parsed.Construct(AnsiFromBstr(xml)), S_OK);
  SysFreeString(xml);
  EXPECT_EQ(parsed.GetGlobalId(), "global-1");
  EXPECT_EQ(parsed.GetText(), "Line one\r\nline <two> & more");
}

TEST_F(MessageObjectTest, NumberTagsTakeVtIntOnlyAndKeepTheOtherHalf) {
  // The high half is set first and the low half second, and only then are both read. Had the
  // second write rebuilt the whole id, the 7 would be lost.
  EXPECT_EQ(SetNumber(KRTAG_MSGID_HIGH, 7), S_OK);
  EXPECT_EQ(SetNumber(KRTAG_MSGID_LOW, 42), S_OK);
  EXPECT_EQ(GetNumber(KRTAG_MSGID_HIGH), 7);
  EXPECT_EQ(GetNumber(KRTAG_MSGID_LOW), 42);
  // VT_I4 is refused and changes nothing.
  EXPECT_EQ(SetNumber(KRTAG_MSGID_HIGH, 9, VT_I4), E_FAIL);
  EXPECT_EQ(GetNumber(KRTAG_MSGID_HIGH), 7);
  EXPECT_EQ(SetNumber(KRTAG_MESSAGETYPE, 2), S_OK);
  EXPECT_EQ(GetNumber(KRTAG_MESSAGETYPE), 2);
  EXPECT_EQ(SetNumber(KRTAG_STATUS, MSGSTATUS_SENT), S_OK);
  EXPECT_EQ(GetNumber(KRTAG_STATUS), MSGSTATUS_SENT);
  // A status that needs force is refused silently.
  EXPECT_EQ(SetNumber(KRTAG_STATUS, MSGSTATUS_SERVER_DELETED), S_OK);
  // S_OK from SetProperty does not prove that a status was taken; only reading it back does. Here
  // it is still MSGSTATUS_SENT.
  EXPECT_EQ(GetNumber(KRTAG_STATUS), MSGSTATUS_SENT);
  // A text where a number belongs.
  EXPECT_EQ(SetText(KRTAG_MSGID_LOW, "5"), E_FAIL);
  EXPECT_EQ(SetNumber(KRTAG_TEXT, 5), E_FAIL);
}

TEST_F(MessageObjectTest, TagsOutsideTheTableAndReadOnlyTags) {
  VARIANT v;
  VariantInit(&v);
  // Reading and writing must refuse the same tags with the same code, negative ones included.
  for (LONG tag : {0L, 19L, -1L}) {
    EXPECT_EQ(msg_->GetProperty(tag, &v), E_INVALIDARG) << tag;
    EXPECT_EQ(SetText(tag, "x"), E_INVALIDARG) << tag;
  }
  EXPECT_EQ(msg_->GetProperty(KRTAG_TEXT, nullptr), E_INVALIDARG);
  EXPECT_EQ(msg_->SetProperty(KRTAG_TEXT, nullptr), E_INVALIDARG);
  // The error codes differ by cause: E_INVALIDARG for an unknown tag or a null VARIANT, E_NOTIMPL
  // for these tags, and E_FAIL for text offered to a date.
  for (LONG tag : {KRTAG_MSGSTATUS, KRTAG_STATUSTEXT, KRTAG_STATUSTEXT2, KRTAG_STATUSLABEL})
    EXPECT_EQ(SetText(tag, "x"), E_NOTIMPL) << tag;
  EXPECT_EQ(SetText(KRTAG_SENDDATE, "x"), E_FAIL);
  EXPECT_EQ(SetText(KRTAG_CREATEDATE, "x"), E_FAIL);
  // The dates read as automation dates.
  EXPECT_EQ(msg_->GetProperty(KRTAG_CREATEDATE, &v), S_OK);
  EXPECT_EQ(v.vt, VT_DATE);
  // A DATE counts days from 30 December 1899, so 40000 falls in July 2009. Nothing set the date in
  // this test, so a new object must already carry one.
  EXPECT_GT(v.date, 40000.0);  // after 2009
}

TEST_F(MessageObjectTest, EmptyTextKeepsTheOldValueAndStillSucceeds) {
  ASSERT_EQ(SetText(KRTAG_GUID, "{KEEP}"), S_OK);
  // A caller cannot clear this property with an empty text, and the S_OK gives no hint that the
  // old value stayed.
  EXPECT_EQ(SetText(KRTAG_GUID, ""), S_OK);
  EXPECT_EQ(GetText(KRTAG_GUID), "{KEEP}");
}

TEST_F(MessageObjectTest, NewObjectAndRecipients) {
  BSTR xml = nullptr;
  ASSERT_EQ(msg_->GetXml(&xml), S_OK);
  CKrMessage fresh;
  ASSERT_EQ(fresh.Construct(AnsiFromBstr(xml)), S_OK);
  SysFreeString(xml);
  EXPECT_EQ(fresh.GetStatus(), MSGSTATUS_PENDING);
  EXPECT_EQ(fresh.GetStatusLabel(), "");
  // Starts at -1 so that the 0 expected below must have been written by the call.
  LONG final = -1;
  ASSERT_EQ(msg_->HasFinalStatus(&final), S_OK);
  EXPECT_EQ(final, 0);

  BSTR name = BstrFromAnsi("Ann");
  BSTR number = BstrFromAnsi("+4790000001");
  EXPECT_EQ(msg_->AddRecipient(name, number, 1), S_OK);
  SysFreeString(name);
  SysFreeString(number);
  ASSERT_EQ(msg_->GetXml(&xml), S_OK);
  const std::string text = AnsiFromBstr(xml);
  SysFreeString(xml);
  EXPECT_NE(text.find("<to"), std::string::npos) << text;
  CKrMessage withRecipient;
  ASSERT_EQ(withRecipient.Construct(text), S_OK);
  EXPECT_EQ(withRecipient.GetRecipientMsisdns(','), "+4790000001");

  // The object's own output is loaded back into it, so GetXml and LoadXml must agree on the
  // format.
  BSTR loaded = BstrFromAnsi(text);
  EXPECT_EQ(msg_->LoadXml(loaded), S_OK);
  SysFreeString(loaded);
  BSTR broken = BstrFromAnsi("<envelope");
  EXPECT_TRUE(FAILED(msg_->LoadXml(broken)));
  SysFreeString(broken);
}

TEST(MessageObjectAggregation, CanBeAggregated) {
  // An outer object that keeps the inner one's IUnknown.
  struct Outer : IUnknown {
    // Refuses every interface, so the test can reach IKrCMessage only through the inner IUnknown.
    HRESULT QueryInterface(REFIID, void** ppv) override {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    // The outer object lives on the stack, so its counts are constants and no Release destroys it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
  } outer;
  IUnknown* inner = nullptr;
  // COM requires IID_IUnknown when an outer object is given. The pointer returned is the inner
  // object's own IUnknown, which does not delegate to the outer.
  ASSERT_EQ(CKrCMessage::_CreatorClass::CreateInstance(&outer, IID_IUnknown,
                                                       reinterpret_cast<void**>(&inner)),
            S_OK);
  IKrCMessage* msg = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IKrCMessage, reinterpret_cast<void**>(&msg)), S_OK);
  LONG final = -1;
  EXPECT_EQ(msg->HasFinalStatus(&final), S_OK);
  // This Release goes to the outer object. The one on inner that follows is what lets go of the
  // aggregated object.
  msg->Release();
  inner->Release();
}

TEST(ClassFactories, OneApplicationObjectAndAnOptionsObjectPerCreation) {
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CCKrApplication::_ClassFactoryCreatorClass::CreateInstance(
                reinterpret_cast<void*>(&CCKrApplication::_CreatorClass::CreateInstance),
                IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  IUnknown* first = nullptr;
  IUnknown* second = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&first)), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&second)),
            S_OK);
  EXPECT_EQ(first, second);
  IUnknown* outer = first;
  // A non-null outer is refused, since a shared object cannot belong to one aggregate.
  EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&second)),
            CLASS_E_NOAGGREGATION);
  // Both successful calls returned the same pointer with a reference each. The refused call may
  // have overwritten second, so both references are dropped through first.
  first->Release();
  first->Release();
  factory->Release();

  IKrOptions* a = nullptr;
  IKrOptions* b = nullptr;
  ASSERT_EQ(CKrOptions::_CreatorClass::CreateInstance(nullptr, IID_IKrOptions,
                                                      reinterpret_cast<void**>(&a)),
            S_OK);
  ASSERT_EQ(CKrOptions::_CreatorClass::CreateInstance(nullptr, IID_IKrOptions,
                                                      reinterpret_cast<void**>(&b)),
            S_OK);
  // Both objects are still alive here, so different addresses mean different objects.
  EXPECT_NE(a, b);
  a->Release();
  b->Release();
}

// The vtable slot of a virtual member function (Itanium ABI: the pointer holds 1 + the byte
// offset).
template <class M>
std::ptrdiff_t Slot(M method) {
  // With 8-byte pointers, slot 9 is stored as 9 * 8 + 1 = 73, and (73 - 1) / 8 gives 9 again. Only
  // the first word of the member pointer is copied, and no object is needed.
  std::uintptr_t raw = 0;
  static_assert(sizeof(M) >= sizeof raw);
  std::memcpy(&raw, &method, sizeof raw);
  return static_cast<std::ptrdiff_t>((raw - 1) / sizeof(void*));
}

// IUnknown and IDispatch fill slots 0 to 6, so dispid 1 sits at slot 7 and IsIdle with dispid 20
// at slot 26. Inserting or moving a method shifts the later slots, and callers built against the
// old positions would call the wrong one.
TEST(InterfaceLayout, MethodsSitAtSixPlusTheirDispid) {
  // The positions the form server's early-bound calls use.
  EXPECT_EQ(Slot(&ICKrApplication::AddMsg), 9);
  EXPECT_EQ(Slot(&ICKrApplication::RemoveMsg), 15);
  EXPECT_EQ(Slot(&ICKrApplication::ModifyMsg), 16);
  EXPECT_EQ(Slot(&ICKrApplication::QueryAccountStatus), 21);
  EXPECT_EQ(Slot(&IKrOptions::ShowOptions), 7);
  EXPECT_EQ(Slot(&IKrOptions::ShowEmailNotifications), 8);
  EXPECT_EQ(Slot(&IKrOptions::ShowAbout), 10);
  EXPECT_EQ(Slot(&IKrOptions::ShowSignatureManager), 12);
  EXPECT_EQ(Slot(&IKrOptions::ShowTemplateManager), 13);
  EXPECT_EQ(Slot(&IKrOptions::ShowClientUpdate), 14);
  EXPECT_EQ(Slot(&IKrOptions::TryClientUpdateResult), 15);
  EXPECT_EQ(Slot(&IKrCMessage::LoadXml), 7);
  EXPECT_EQ(Slot(&IKrCMessage::HasFinalStatus), 12);
  EXPECT_EQ(Slot(&ICKrApplication::Initialize), 7);
  EXPECT_EQ(Slot(&ICKrApplication::IsIdle), 26);
}

TEST(InterfaceLayout, DescriptionsNumberTheMethodsInDeclarationOrder) {
  for (const platform::com::InterfaceDesc* desc :
       {&kICKrApplicationDesc, &kIKrOptionsDesc, &kIKrCMessageDesc}) {
    DISPID expected = 1;
    for (const auto& member : desc->members) {
      EXPECT_EQ(member.dispid, expected++) << desc->name << "." << member.name;
      EXPECT_EQ(std::string(member.help), std::string("method ") + member.name);
      EXPECT_NE(member.thunk, nullptr) << member.name;
    }
  }
  // The loop above would also pass for a table that was cut short at the end, so the lengths are
  // checked separately. The 20 here matches IsIdle at slot 26.
  EXPECT_EQ(kICKrApplicationDesc.members.size(), 20u);
  EXPECT_EQ(kIKrOptionsDesc.members.size(), 9u);
  EXPECT_EQ(kIKrCMessageDesc.members.size(), 6u);
}

}  // namespace
