// Entry identifiers, typed reads, hexadecimal texts, streams and the default store.
#include <cstring>

#include "common/shared/MapiUtils/KrMAPIUtility.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/MapiUtils/tests/MapiTestSupport.h"
#include "foundation/settings/KrSettings.h"

namespace kr_mapi_testing {
namespace {

// Exercises the MAPI helpers on a logged-on test profile, or on plain buffers where no session is
// needed. The fixture supplies the session, the Inbox and saved items; counting wrappers stand
// between a helper and the real session or address book, so a test can assert how many attempts
// were made. Raw buffers that a helper returns belong to the test, which frees them itself or
// through the parent they were allocated on.
class MapiUtilsTest : public MapiFixture {
 protected:
  // The bytes are copied into the string before the holder frees the property, so the id can be
  // used after the return.
  std::string EntryIdOf(IMAPIProp* object) {
    TidyPropValueArray v;
    EXPECT_EQ(S_OK, HrGetOneProp(object, PR_ENTRYID, &v));
    return v.Get() ? Bytes(v->Value.bin) : "";
  }
};

TEST(MapiUtilsConvert, EntryIdKinds) {
  struct Case {
    int kind;
    ULONG size;
    HRESULT result;
    ULONG taken;
    ULONG offset;
  };
  // Kind 0 drops 36 bytes in front and 3 behind, kind 1 drops 21 in front, kind 2 drops 80 in
  // front and 3 behind. So 50 bytes of kind 0 leave 50 - 39 = 11, starting at 36. An input just as
  // long as what is dropped succeeds with an empty result; an unknown kind fails.
  const Case cases[] = {{0, 39, S_OK, 0, 0},  {0, 40, S_OK, 1, 36},  {0, 50, S_OK, 11, 36},
                        {1, 21, S_OK, 0, 0},  {1, 22, S_OK, 1, 21},  {2, 83, S_OK, 0, 0},
                        {2, 84, S_OK, 1, 80}, {3, 90, E_FAIL, 0, 0}, {-1, 90, E_FAIL, 0, 0}};
  for (const Case& c : cases) {
    std::string bytes;
    // Each byte holds its own index, so a piece taken from the wrong offset cannot compare equal.
    for (ULONG i = 0; i < c.size; ++i) bytes += static_cast<char>(i);
    SBinary out{};
    // A buffer the out identifier already holds is freed first (LSan watches).
    ASSERT_EQ(S_OK, MAPIAllocateBuffer(16, reinterpret_cast<void**>(&out.lpb)));
    out.cb = 16;
    EXPECT_EQ(c.result, MapiUtils::ConvertEntryId(c.kind, Bin(bytes), &out))
        << c.kind << "/" << c.size;
    EXPECT_EQ(c.taken, out.cb) << c.kind << "/" << c.size;
    // An empty success still carries a buffer; only a failure leaves the pointer null.
    EXPECT_EQ(c.result == S_OK, out.lpb != nullptr);
    if (c.taken) EXPECT_EQ(bytes.substr(c.offset, c.taken), Bytes(out));
    MAPIFreeBuffer(out.lpb);
  }
}

TEST_F(MapiUtilsTest, OpenEntryTriesTheWrappedForms) {
  CComPtr<IMessage> item = MakeItem({Text(PR_SUBJECT, "wrapped")});
  const std::string eid = EntryIdOf(item);
  CountingSession counting(session_);
  // As given: one call.
  {
    std::string id = eid;
    CComPtr<IUnknown> opened;
    EXPECT_EQ(S_OK, MapiUtils::OpenEntry(&counting, Bin(id), &IID_IMessage, &opened));
    EXPECT_NE(nullptr, opened.p);
    EXPECT_EQ(1, counting.openEntryCalls);
    EXPECT_EQ(MAPI_MODIFY, counting.openFlags[0]);
  }
  // Behind a 21-byte header: as given, kind 0, kind 1.
  counting.openEntryCalls = 0;
  counting.openFlags.clear();
  // Kind 1 removes exactly these 21 bytes and gives back the real id, while kind 0 cuts into the
  // id itself and cannot open the item.
  std::string wrapped = std::string(21, '\x01') + eid;
  CComPtr<IUnknown> opened;
  EXPECT_EQ(S_OK, MapiUtils::OpenEntry(&counting, Bin(wrapped), &IID_IMessage, &opened));
  ASSERT_NE(nullptr, opened.p);
  EXPECT_EQ(3, counting.openEntryCalls);
  // Only the first attempt asks for write access outright; the converted forms take the best
  // access they can get.
  EXPECT_EQ((std::vector<ULONG>{MAPI_MODIFY, MAPI_BEST_ACCESS, MAPI_BEST_ACCESS}),
            counting.openFlags);
  TidyPropValueArray subject;
  // Reading the subject shows that the right item was opened, not merely some object.
  ASSERT_EQ(S_OK, HrGetOneProp(static_cast<IMessage*>(opened.p), PR_SUBJECT, &subject));
  EXPECT_STREQ("wrapped", subject->Value.lpszA);

  CComPtr<IAddrBook> ab = AddressBook();
  CountingAddrBook countingAb(ab);
  std::string anna = std::string(21, '\x02') + AbEntryId(ab, "Anna Berg");
  CComPtr<IUnknown> contact;
  EXPECT_EQ(S_OK, MapiUtils::OpenABEntry(&countingAb, Bin(anna), nullptr, &contact));
  EXPECT_EQ(3, countingAb.openEntryCalls);

  // A converted form that comes out empty is never tried: an empty id would open the address
  // book's root container.
  countingAb.openEntryCalls = 0;
  // 30 bytes are too few for kind 0, which needs more than 39, but kind 1 leaves 30 - 21 = 9 bytes
  // to try.
  std::string junk(30, '\x03');
  CComPtr<IUnknown> none;
  EXPECT_TRUE(FAILED(MapiUtils::OpenPABEntry(&countingAb, Bin(junk), nullptr, &none)));
  EXPECT_EQ(nullptr, none.p);
  EXPECT_EQ(2, countingAb.openEntryCalls) << "as given and kind 1 only";
  EXPECT_EQ(E_INVALIDARG, MapiUtils::OpenEntry(&counting, Bin(junk), nullptr, nullptr));
}

TEST(MapiUtilsProps, TypedReadsAndHex) {
  BYTE bytes[600];
  for (int i = 0; i < 600; ++i) bytes[i] = static_cast<BYTE>(i * 7);
  // Old content must be replaced, not appended to; the length check below would notice five extra
  // characters.
  std::string hex = "stale";
  ASSERT_EQ(S_OK, MapiUtils::BinToHex(600, bytes, hex));
  EXPECT_EQ(1200u, hex.size());
  EXPECT_EQ("00070E15", hex.substr(0, 8));
  SBinary back{};
  ASSERT_EQ(S_OK, MapiUtils::HexToBin(hex, &back));
  ASSERT_EQ(600u, back.cb);
  EXPECT_EQ(0, std::memcmp(bytes, back.lpb, 600));
  MAPIFreeBuffer(back.lpb);
  // An odd number of digits, a bad second digit and a bad first digit; each must fail without
  // leaving a buffer behind.
  for (const char* bad : {"ABC", "0G", "zz00"}) {
    SBinary none{};
    EXPECT_EQ(E_FAIL, MapiUtils::HexToBin(bad, &none)) << bad;
    EXPECT_EQ(nullptr, none.lpb);
  }
  ASSERT_EQ(S_OK, MapiUtils::HexToBin("0aFf", &back));
  EXPECT_EQ(2u, back.cb);
  EXPECT_EQ(0xFF, back.lpb[1]);
  MAPIFreeBuffer(back.lpb);

  char text[] = "Anna";
  SPropValue v[4] = {};
  v[0].ulPropTag = PR_DISPLAY_NAME;
  v[0].Value.lpszA = text;
  v[1].ulPropTag = PR_DISPLAY_TYPE;
  v[1].Value.l = 5;
  v[2].ulPropTag = PR_ENTRYID;
  v[2].Value.bin = {600, bytes};
  // MAPI marks a value it could not deliver by the type PT_ERROR, and the typed reads must then
  // give the default.
  v[3].ulPropTag = CHANGE_PROP_TYPE(PR_BODY, PT_ERROR);
  v[3].Value.err = MAPI_E_NOT_FOUND;
  EXPECT_EQ("Anna", MapiUtils::GetStringProp(v, 0, "d"));
  EXPECT_EQ("d", MapiUtils::GetStringProp(v, 3, "d"));
  EXPECT_EQ("d", MapiUtils::GetStringProp(nullptr, 0, "d"));
  EXPECT_EQ(5, MapiUtils::GetLongProp(v, 1, -1));
  // A string read as a number gives the default instead of interpreting the pointer as a value.
  EXPECT_EQ(-1, MapiUtils::GetLongProp(v, 0, -1));
  // Longer than 511 bytes, and each call gives its own text.
  std::string first = MapiUtils::GetBinaryPropHex(v, 2, "");
  EXPECT_EQ(hex, first);
  // One byte, bytes[0] = 0, now gives "00", while the text fetched before must stay as it was.
  v[2].Value.bin.cb = 1;
  EXPECT_EQ("00", MapiUtils::GetBinaryPropHex(v, 2, ""));
  EXPECT_EQ(hex, first);
  EXPECT_EQ("none", MapiUtils::GetBinaryPropHex(v, 0, "none"));
}

TEST_F(MapiUtilsTest, StreamReads) {
  std::string body(10000, 'b');
  // Ten characters replace ten, so the length stays 10000 and a byte lost or doubled at the
  // boundary shows in the comparison.
  body.replace(4090, 10, "0123456789");  // across the first chunk's end
  CComPtr<IMessage> item = MakeItem({Text(PR_BODY, body)});
  KrMAPIUtility util(session_);
  // A poison value, so the test notices an out pointer that the call leaves untouched.
  char* text = reinterpret_cast<char*>(0xdeadbeef);
  ASSERT_EQ(S_OK, util.ReadStreamProperty(item, PR_BODY, nullptr, &text));
  EXPECT_EQ(body, text);
  MAPIFreeBuffer(text);

  // No memory for the text: a failure with no text, never a success without one.
  platform::mapi::SetAllocationLimit(5000);
  text = reinterpret_cast<char*>(0xdeadbeef);
  EXPECT_EQ(MAPI_E_NOT_ENOUGH_MEMORY, util.ReadStreamProperty(item, PR_BODY, nullptr, &text));
  EXPECT_EQ(nullptr, text);
  platform::mapi::SetAllocationLimit(0);

  void* parent = nullptr;
  ASSERT_EQ(S_OK, MAPIAllocateBuffer(8, &parent));
  // The text is allocated on the parent, so the next call may overwrite the pointer without losing
  // the memory.
  ASSERT_EQ(S_OK, MapiUtils::ReadStreamProperty(item, PR_BODY, parent, &text, nullptr));
  EXPECT_EQ(body, text);
  CComPtr<IStream> stream;
  ASSERT_EQ(S_OK, MapiUtils::ReadStreamProperty(item, PR_BODY, parent, &text, &stream));
  EXPECT_NE(nullptr, stream.p);
  MAPIFreeBuffer(parent);  // the texts go with their parent
  // The pointer still holds the address of a freed text here; a missing property must reset it to
  // null.
  EXPECT_EQ(MAPI_E_NOT_FOUND,
            MapiUtils::ReadStreamProperty(item, PR_REPORT_TEXT, nullptr, &text, nullptr));
  EXPECT_EQ(nullptr, text);
}

TEST_F(MapiUtilsTest, DefaultStoreByLogonFlushesWhenAsked) {
  struct Case {
    DWORD fqflush;
    int flushes;
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}}) {
    platform::mapi::ResetHooks();
    ASSERT_TRUE(KrSettings::WriteDword(c.fqflush, KrSettings::GetAddinKey(), "FQFlush"));
    // Without a session the helper has to log on by itself, which is the path where the flush
    // setting counts.
    KrMAPIUtility util(nullptr, nullptr);
    CComPtr<IMsgStore> store;
    ASSERT_EQ(S_OK, util.GetDefaultMsgStore(&store));
    EXPECT_NE(nullptr, util.GetSession());
    TidyPropValueArray name;
    ASSERT_EQ(S_OK, HrGetOneProp(store, PR_DISPLAY_NAME, &name));
    EXPECT_STREQ("Personal Folders", name->Value.lpszA);
    EXPECT_EQ(c.flushes, platform::mapi::FlushCount());
    if (c.flushes) EXPECT_EQ(0x0Eu, platform::mapi::LastFlushFlags());
    // The kept session serves the next call without another logon or flush.
    CComPtr<IMsgStore> again;
    ASSERT_EQ(S_OK, util.GetDefaultMsgStore(&again));
    EXPECT_EQ(c.flushes, platform::mapi::FlushCount());
  }
}

// A profile with two stores, neither of them the default. SetUp calls this override before it logs
// on, so the session sees only this profile.
class NoDefaultStoreTest : public MapiFixture {
 protected:
  void LoadProfile() override {
    std::string error;
    ASSERT_TRUE(platform::mapi::LoadFixture(
        "Default", "store Archive\nfolder Inbox | inbox\nstore Mail\nfolder Inbox | inbox\n",
        &error))
        << error;
  }
};

// The helper must fail rather than fall back to one of the existing stores. It is given a working
// session, so a logon is not what fails.
TEST_F(NoDefaultStoreTest, DefaultStoreFailsWithoutOne) {
  KrMAPIUtility util(session_);
  CComPtr<IMsgStore> store;
  EXPECT_EQ(E_FAIL, util.GetDefaultMsgStore(&store));
  EXPECT_EQ(nullptr, store.p);
}

}  // namespace
}  // namespace kr_mapi_testing
