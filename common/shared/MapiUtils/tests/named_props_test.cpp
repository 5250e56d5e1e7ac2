// The submit's named properties on an item, and the single-property functions.
#include "common/shared/MapiUtils/KrMAPIUtility.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/MapiUtils/TidyNamedPropTags.h"
#include "common/shared/MapiUtils/tests/MapiTestSupport.h"

namespace kr_mapi_testing {
namespace {

// Each test makes its own item through the base fixture, acts on it with the holder or the utility
// functions, and reads the outcome back by property id.
class NamedPropsTest : public MapiFixture {
 protected:
  // Only the two recipient lists vary between tests. The two numbers are the low and the high half
  // of the submit time, in that order, and the twelve-value test checks each half separately. The
  // two status lists are always two bare separators, which fits the two-recipient call below.
  HRESULT Submit(TidyNamedPropTags& tags, const std::string& msisdns, const std::string& names) {
    return tags.SetMessageProps("0F8D2A1C-1111-2222-3333-444455556666", "acc1", msisdns, names,
                                ";;", ";;", "Pending", 0x89ABCDEF, 0x01D00000, "4.2.0");
  }
};

TEST_F(NamedPropsTest, SetMessagePropsWritesTwelveTypedValues) {
  CComPtr<IMessage> item = MakeItem({NamedLong(NP_SUBMIT_FLAG, 0)});
  {
    // Leftovers of an earlier send that a full submit resets.
    KrMAPIUtility util(session_);
    // The item was made with this name holding a long. Setting it as a boolean makes TRUE the
    // value that the submit has to turn back into "0".
    ASSERT_EQ(S_OK, util.SetNamedPropBool(item, KrNamedProp(NP_SUBMIT_FLAG), TRUE));
    SPropValue id{};
    ULONG tag = 0;
    ASSERT_EQ(S_OK, util.GetNamedPropTag(item, KrNamedProp(NP_SERVER_MSG_ID), &tag));
    // The tag found by name carries no usable type, so the type is put in before the value is
    // written. HrSetOneProp stores by the tag inside the SPropValue.
    id.ulPropTag = CHANGE_PROP_TYPE(tag, PT_SYSTIME);
    id.Value.ft = FILETIME{7, 9};
    ASSERT_EQ(S_OK, HrSetOneProp(item, &id));
    // NamedValue prints a time as high half, colon, low half, so FILETIME{7, 9} reads "9:7". This
    // proves the leftover is there before the submit is expected to make it "0:0".
    EXPECT_EQ("9:7", NamedValue(item, NP_SERVER_MSG_ID));
  }
  TidyNamedPropTags tags(item);
  ASSERT_EQ(S_OK, Submit(tags, "+4917012345;+4930999;", "Anna;Bo;"));
  // Saving and reopening makes the checks below read what was stored and not what the first object
  // still holds. The item stays writable because of the flag.
  ASSERT_EQ(S_OK, item->SaveChanges(KEEP_OPEN_READWRITE));
  CComPtr<IMessage> back = Reopen(item);

  struct Expected {
    LONG id;
    ULONG type;
    std::string value;
  };
  // Nine named values here and the three standard ones further down make up the twelve. The type
  // is compared as well as the text, since a flag left as a long could print the same "0".
  const Expected named[] = {{NP_MSG_GUID, PT_STRING8, "0F8D2A1C-1111-2222-3333-444455556666"},
                            {NP_ACCOUNT_ID, PT_STRING8, "acc1"},
                            {NP_RECIP_MSISDNS, PT_STRING8, "+4917012345;+4930999;"},
                            {NP_RECIP_NAMES, PT_STRING8, "Anna;Bo;"},
                            {NP_RECIP_STATUS_TEXTS, PT_STRING8, ";;"},
                            {NP_RECIP_STATUS_LABELS, PT_STRING8, ";;"},
                            {NP_SUBMIT_FLAG, PT_BOOLEAN, "0"},
                            {NP_SERVER_MSG_ID, PT_SYSTIME, "0:0"},
                            {NP_VERSION, PT_STRING8, "4.2.0"}};
  for (const auto& e : named) {
    ULONG type = 0;
    EXPECT_EQ(e.value, NamedValue(back, e.id, &type)) << std::hex << e.id;
    EXPECT_EQ(e.type, type) << std::hex << e.id;
  }
  // The macro declares a structure of its own with room for exactly three tags, hence the cast to
  // the general tag array type in the call.
  SizedSPropTagArray(3, std_tags) = {3, {PR_MESSAGE_CLASS, PR_CLIENT_SUBMIT_TIME, PR_COMMENT}};
  ULONG count = 0;
  TidyPropValueArray v;
  // GetProps returns values in the order of the tags asked for, so indexes 0 to 2 below follow
  // that list. It answers S_OK only when each tag was found. A missing one would leave an error
  // code in the union, and reading it as a string would be invalid.
  ASSERT_EQ(S_OK, back->GetProps(reinterpret_cast<LPSPropTagArray>(&std_tags), 0, &count, &v));
  EXPECT_STREQ("IPM.Note.Brevix", v.Get()[0].Value.lpszA);
  EXPECT_EQ(0x89ABCDEFu, v.Get()[1].Value.ft.dwLowDateTime);
  EXPECT_EQ(0x01D00000u, v.Get()[1].Value.ft.dwHighDateTime);
  EXPECT_STREQ("Pending", v.Get()[2].Value.lpszA);
}

TEST_F(NamedPropsTest, LongListsGoThroughStreamsAndTheFirstFailureComesBack) {
  // With a limit of 64 both lists built below are too long to be passed inline and have to be
  // written as streams.
  platform::mapi::SetInlineLimit(64);
  std::string msisdns, names;
  for (int i = 0; i < 20; ++i) {
    // Each entry has 14 characters, 9 of prefix, 4 digits and the separator, so 20 of them make
    // 280. The names come to 250.
    msisdns += "+49170000" + std::to_string(1000 + i) + ";";
    names += "Recipient " + std::to_string(i) + ";";
  }
  ASSERT_GT(msisdns.size(), 200u);
  CComPtr<IMessage> item = MakeItem({});
  TidyNamedPropTags tags(item);
  ASSERT_EQ(S_OK, Submit(tags, msisdns, names));
  // The limit goes back up before reading, so that 280 and 250 characters lie well below it and
  // NamedValue gets the whole text.
  platform::mapi::SetInlineLimit(16384);
  EXPECT_EQ(msisdns, NamedValue(item, NP_RECIP_MSISDNS));
  EXPECT_EQ(names, NamedValue(item, NP_RECIP_NAMES));

  // The first stream commit fails: that failure is the result, and the other list is still
  // written.
  platform::mapi::SetInlineLimit(64);
  CComPtr<IMessage> second = MakeItem({});
  TidyNamedPropTags other(second);
  // Just one commit fails. The numbers are written before the names, so the numbers hit the
  // failure and the names get through, as the two reads at the end show.
  platform::mapi::FailStreamCommits(1);
  EXPECT_EQ(STG_E_WRITEFAULT, Submit(other, msisdns, names));
  platform::mapi::SetInlineLimit(16384);
  EXPECT_EQ("", NamedValue(second, NP_RECIP_MSISDNS));
  EXPECT_EQ(names, NamedValue(second, NP_RECIP_NAMES));
}

TEST_F(NamedPropsTest, GetNamedTagKnowsOnlyTheElevenIds) {
  CComPtr<IMessage> item = MakeItem({});
  TidyNamedPropTags empty;
  HRESULT hr = S_OK;
  // A holder that was never attached has no tags: the lookup gives 0 and reports the reason
  // through the optional last argument.
  EXPECT_EQ(0u, empty.GetNamedTag(PS_KR_NAMEDPROPS, MNID_ID, NP_MSG_GUID, &hr));
  EXPECT_EQ(E_INVALIDARG, hr);
  EXPECT_EQ(E_INVALIDARG, empty.SetMessageProps("", "", "", "", "", "", "", 0, 0, ""));
  EXPECT_EQ(E_INVALIDARG, empty.Attach(nullptr));

  TidyNamedPropTags tags(item);
  ULONG guidTag = tags.GetNamedTag(PS_KR_NAMEDPROPS, MNID_ID, NP_MSG_GUID, &hr);
  EXPECT_EQ(S_OK, hr);
  // The holder gives back the id without a type, so a caller has to add one with CHANGE_PROP_TYPE
  // before writing. MAPI keeps ids from 0x8000 up for named properties.
  EXPECT_EQ(PT_UNSPECIFIED, PROP_TYPE(guidTag));
  EXPECT_GE(PROP_ID(guidTag), 0x8000u);
  // Reset, so that the E_INVALIDARG below can come only from the next call. NP_FORM_STATE can be
  // set through the utility functions, yet this holder does not resolve it.
  hr = S_OK;
  EXPECT_EQ(0u, tags.GetNamedTag(PS_KR_NAMEDPROPS, MNID_ID, NP_FORM_STATE, &hr));
  EXPECT_EQ(E_INVALIDARG, hr);
  // Attaching again resolves into the same holder without losing the first array (LSan).
  ASSERT_EQ(S_OK, tags.Attach(item));
  EXPECT_EQ(guidTag, tags.GetNamedTag(PS_KR_NAMEDPROPS, MNID_ID, NP_MSG_GUID));
}

TEST_F(NamedPropsTest, SingleProperties) {
  CComPtr<IMessage> item = MakeItem({});
  KrMAPIUtility util(session_);
  TidyPropValueArray value;
  // 7 is neither TRUE nor FALSE, so finding 0 afterwards proves that the failed call wrote to it.
  BOOL exists = 7;
  // Without create, a name never used is not mapped, and stays unmapped.
  EXPECT_TRUE(FAILED(util.GetNamedProp(item, KrNamedProp(NP_OPEN_AS_REPLY), &value, &exists, 0)));
  EXPECT_EQ(0, exists);
  EXPECT_EQ(nullptr, value.Get());
  MAPINAMEID name = KrNamedProp(NP_OPEN_AS_REPLY);
  LPMAPINAMEID names[] = {&name};
  TidyPropTagArray tags;
  // Flags of 0 leave out MAPI_CREATE. An unknown name then gives a warning and a PT_ERROR tag,
  // which shows that the failed read above did not create the mapping as a side effect.
  EXPECT_EQ(MAPI_W_ERRORS_RETURNED, item->GetIDsFromNames(1, names, 0, &tags));
  EXPECT_EQ(PT_ERROR, PROP_TYPE(tags->aulPropTag[0]));

  // Setting a value does create the mapping, so the read that follows finds the name even with
  // create at 0.
  ASSERT_EQ(S_OK, util.SetNamedPropLong(item, KrNamedProp(NP_FORM_STATE), 5));
  EXPECT_EQ(S_OK, util.GetNamedProp(item, KrNamedProp(NP_FORM_STATE), &value, &exists, 0));
  EXPECT_EQ(1, exists);
  EXPECT_EQ(PT_LONG, PROP_TYPE(value->ulPropTag));
  EXPECT_EQ(5, value->Value.l);
  // A name that maps but has no value: exists, and HrGetOneProp's failure.
  EXPECT_EQ(MAPI_E_NOT_FOUND,
            MapiUtils::GetNamedProp(item, KrNamedProp(NP_MMS_IMAGE_QUALITY), &value, &exists, 1));
  // The flag answers for the name and not for the value. Callers must look at the result as well
  // before they use the value.
  EXPECT_EQ(1, exists);
}

TEST_F(NamedPropsTest, RefusedNamesMakeTheSubmitFail) {
  CComPtr<IMessage> item = MakeItem({});
  platform::mapi::SetRefuseNamedProps(true);
  TidyNamedPropTags tags;
  // A successful attach says nothing about the names. The failure shows only when the submit needs
  // the tags, so the submit's result is the one to check.
  EXPECT_EQ(S_OK, tags.Attach(item)) << "attaching succeeds even when resolving fails";
  HRESULT hr = Submit(tags, "+4917012345;", "Anna;");
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  KrMAPIUtility util(session_);
  // The marker shows that the output tag is left alone on failure, so callers must not read it
  // without checking the result.
  ULONG tag = 0xdeadbeef;
  EXPECT_TRUE(FAILED(util.GetNamedPropTag(item, KrNamedProp(NP_MSG_GUID), &tag)));
  EXPECT_EQ(0xdeadbeefu, tag);
  EXPECT_TRUE(FAILED(util.SetNamedPropLong(item, KrNamedProp(NP_FORM_STATE), 1)));
  // Names are allowed again before the read, so that an empty value means nothing was written and
  // not that the lookup was refused.
  platform::mapi::SetRefuseNamedProps(false);
  EXPECT_EQ("", NamedValue(item, NP_MSG_GUID));
}

}  // namespace
}  // namespace kr_mapi_testing
