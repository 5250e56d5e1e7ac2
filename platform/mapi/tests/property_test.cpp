// Buffers, property helpers and the property semantics of messages: typed and untyped tags,
// errors per property, size limits, streams, save conflicts, named properties, recipients.
#include <cstring>

#include "platform/mapi/tests/mapi_test_support.h"

namespace platform::mapi::testing {
namespace {

// Tests buffers and helper functions without a session first, then messages through MessageTest,
// which opens the default store and its Inbox before each test. A message test creates an unsaved
// message, changes it through properties, streams or recipients, and reads the result from the
// same object or, after SaveChanges, from a second object opened by entry id. Hooks set limits and
// inject failures into later calls; MapiTest resets them around each test, while a plain TEST that
// sets one has to reset it itself. This GUID is the property set in which the named-property tests
// create their names.
constexpr GUID kOwnSet = {
    0x7F939EB4, 0x269D, 0x4F4A, {0x9D, 0x68, 0xEA, 0xFC, 0x8A, 0x6E, 0x2C, 0x55}};

TEST(MapiBuffers, MoreIsFreedWithItsRoot) {
  // The junk start value shows whether the call really sets the pointer; other out parameters here
  // are preset for the same reason.
  void* root = reinterpret_cast<void*>(0xdeadbeef);
  ASSERT_EQ(S_OK, MAPIAllocateBuffer(sizeof(SRestriction), &root));
  void* value = nullptr;
  ASSERT_EQ(S_OK, MAPIAllocateMore(sizeof(SPropValue), root, &value));
  void* deeper = nullptr;
  // Chaining to a chained block chains to its root.
  ASSERT_EQ(S_OK, MAPIAllocateMore(64, value, &deeper));
  // Writes the whole block, so that a memory checker notices one that is shorter than asked.
  std::memset(deeper, 0xbd, 64);
  // Frees all three blocks: value is chained to root, and deeper to root by way of value. Neither
  // may be freed by itself.
  EXPECT_EQ(0u, MAPIFreeBuffer(root));  // ASan reports any block left behind
  EXPECT_EQ(0u, MAPIFreeBuffer(nullptr));
  void* out = reinterpret_cast<void*>(0xdeadbeef);
  EXPECT_EQ(MAPI_E_INVALID_PARAMETER, MAPIAllocateMore(8, reinterpret_cast<void*>(&out), &out))
      << "a pointer that is no MAPI buffer";
}

TEST(MapiBuffers, AllocationLimitHook) {
  SetAllocationLimit(100);
  void* p = reinterpret_cast<void*>(0xdeadbeef);
  // The limit is inclusive: with 100 set, 101 bytes fail and 100 bytes pass. A failed call also
  // has to clear the pointer.
  EXPECT_EQ(MAPI_E_NOT_ENOUGH_MEMORY, MAPIAllocateBuffer(101, &p));
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(S_OK, MAPIAllocateBuffer(100, &p));
  MAPIFreeBuffer(p);
  // This test has no fixture to clear the limit, which would otherwise hit the tests that follow.
  ResetHooks();
}

TEST(MapiHelpers, HexRoundTrip) {
  BYTE bytes[] = {0x00, 0x7F, 0xAB, 0xFF};
  // Ten characters for 4 bytes: 8 digits, the terminator and one guard byte at index 9, which must
  // keep its 0xbd.
  char text[2 * sizeof(bytes) + 2];
  std::memset(text, 0xbd, sizeof(text));
  HexFromBin(bytes, sizeof(bytes), text);
  EXPECT_STREQ("007FABFF", text);
  EXPECT_EQ(static_cast<char>(0xbd), text[sizeof(text) - 1]) << "wrote past the terminator";
  BYTE back[4] = {};
  // Reading takes digits in either case, while HexFromBin writes capitals.
  EXPECT_TRUE(FBinFromHex(const_cast<char*>("007fabFF"), back));
  EXPECT_EQ(0, std::memcmp(bytes, back, 4));
  // An odd number of digits, a letter past F, and a sign, which number parsers such as strtol
  // would accept.
  struct {
    const char* text;
  } bad[] = {{"ABC"}, {"0G"}, {"-1"}};
  for (const auto& c : bad) EXPECT_FALSE(FBinFromHex(const_cast<char*>(c.text), back)) << c.text;
}

TEST(MapiHelpers, FindAndDuplicate) {
  char text[] = "Hello";
  SPropValue values[2] = {};
  values[0].ulPropTag = PR_SUBJECT;
  values[0].Value.lpszA = text;
  values[1].ulPropTag = PR_MESSAGE_FLAGS;
  values[1].Value.l = 9;
  EXPECT_EQ(&values[1], PpropFindProp(values, 2, PR_MESSAGE_FLAGS));
  // An untyped tag matches by property id alone; a tag with a type must match that too, so the
  // PT_BINARY lookup below finds nothing.
  EXPECT_EQ(&values[0], PpropFindProp(values, 2, CHANGE_PROP_TYPE(PR_SUBJECT, PT_UNSPECIFIED)));
  EXPECT_EQ(nullptr, PpropFindProp(values, 2, CHANGE_PROP_TYPE(PR_SUBJECT, PT_BINARY)));
  Buffer<SPropValue> copy;
  ASSERT_EQ(S_OK, ScDupPropset(2, values, MAPIAllocateBuffer, copy.put()));
  // Changes the source after copying: the duplicate must have its own text and not a pointer to
  // this one.
  text[0] = 'J';
  EXPECT_STREQ("Hello", copy.p[0].Value.lpszA);
  EXPECT_EQ(9, copy.p[1].Value.l);
}

class MessageTest : public MapiTest {
 protected:
  // The order matters: the base class logs on, the store is opened through that session, and the
  // Inbox through the store.
  void SetUp() override {
    MapiTest::SetUp();
    OpenDefaultStore(&store_);
    OpenFolder(store_.p, "Inbox", &inbox_);
  }
  // The message exists only in memory until SaveChanges; released before that, it is gone.
  void NewMessage(Held<IMessage>* m) {
    ASSERT_EQ(S_OK, inbox_->CreateMessage(nullptr, 0, m->put()));
  }
  // Also works on a message that has not been saved yet. It uses EXPECT because a gtest ASSERT
  // can't stand in a function that returns a value.
  std::string EntryIdOf(IMAPIProp* obj) {
    Buffer<SPropValue> v;
    EXPECT_EQ(S_OK, HrGetOneProp(obj, PR_ENTRYID, v.put()));
    return v.p ? std::string(reinterpret_cast<char*>(v->Value.bin.lpb), v->Value.bin.cb) : "";
  }
  // Takes the id by value because Eid needs a string it can modify; so the result of EntryIdOf can
  // be passed directly.
  void Reopen(IMAPISession* session, std::string eid, Held<IMessage>* m) {
    ULONG type = 0xdeadbeef;
    ASSERT_EQ(S_OK, session->OpenEntry(Cb(eid), Eid(eid), &IID_IMessage, MAPI_MODIFY, &type,
                                       m->put_as<IUnknown>()));
    EXPECT_EQ(MAPI_MESSAGE, type);
  }
  // Fills the 8-bit string member, so the tag has to carry the type PT_STRING8.
  static HRESULT SetText(IMAPIProp* obj, ULONG tag, const std::string& text) {
    SPropValue v{};
    v.ulPropTag = tag;
    v.Value.lpszA = const_cast<char*>(text.c_str());
    return HrSetOneProp(obj, &v);
  }

  Held<IMsgStore> store_;
  Held<IMAPIFolder> inbox_;
};

TEST_F(MessageTest, GetPropsTypedUntypedAndErrorsPerProperty) {
  Held<IMessage> m;
  NewMessage(&m);
  ASSERT_EQ(S_OK, SetText(m.p, PR_SUBJECT, "Subject"));
  // Four cases in one call: an untyped tag, a property that is not set, a wrong type, and one the
  // message fills in itself. Answers come in the order asked, so the checks below go by position.
  SizedSPropTagArray(4, tags) = {4,
                                 {CHANGE_PROP_TYPE(PR_SUBJECT, PT_UNSPECIFIED), PR_BODY,
                                  CHANGE_PROP_TYPE(PR_SUBJECT, PT_BINARY), PR_MESSAGE_FLAGS}};
  ULONG count = 0xdeadbeef;
  Buffer<SPropValue> values;
  // A warning and not a failure: the array is still returned, with one slot for each tag,
  // including those that failed.
  ASSERT_EQ(MAPI_W_ERRORS_RETURNED,
            m->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, values.put()));
  ASSERT_EQ(4u, count);
  EXPECT_EQ(PR_SUBJECT, values.p[0].ulPropTag) << "an untyped tag takes the stored type";
  EXPECT_STREQ("Subject", values.p[0].Value.lpszA);
  // A failed slot keeps the property id but has the type PT_ERROR, and its value is the error
  // code.
  EXPECT_EQ(PROP_TAG(PT_ERROR, PROP_ID(PR_BODY)), values.p[1].ulPropTag);
  EXPECT_EQ(MAPI_E_NOT_FOUND, values.p[1].Value.err);
  EXPECT_EQ(PT_ERROR, PROP_TYPE(values.p[2].ulPropTag)) << "wrong type asked";
  EXPECT_EQ(PR_MESSAGE_FLAGS, values.p[3].ulPropTag);
  EXPECT_TRUE(values.p[3].Value.l & MSGFLAG_UNSENT) << "flags=" << values.p[3].Value.l;
  // put() frees the earlier array, so the pointers read above are no longer valid from here on.
  EXPECT_EQ(MAPI_E_BAD_CHARWIDTH, m->GetProps(reinterpret_cast<LPSPropTagArray>(&tags),
                                              MAPI_UNICODE, &count, values.put()));
  Buffer<SPropValue> missing;
  // The helper for one property turns the error slot into its return value and leaves no buffer
  // behind.
  EXPECT_EQ(MAPI_E_NOT_FOUND, HrGetOneProp(m.p, PR_BODY, missing.put()));
  EXPECT_EQ(nullptr, missing.p);
}

TEST_F(MessageTest, SetPropsReportsProblemsPerProperty) {
  SetInlineLimit(64);
  Held<IMessage> m;
  NewMessage(&m);
  // One character over the limit of 64, so only the body is too long to be set inline.
  std::string big(65, 'x');
  SPropValue values[3] = {};
  values[0].ulPropTag = PR_BODY;
  values[0].Value.lpszA = big.data();
  values[1].ulPropTag = PR_SUBJECT;
  values[1].Value.lpszA = const_cast<char*>("fits");
  values[2].ulPropTag = PR_ENTRYID;
  values[2].Value.bin = {1, reinterpret_cast<LPBYTE>(big.data())};
  Buffer<SPropProblemArray> problems;
  // The call succeeds as a whole: the subject is set although the body before it and the entry id
  // after it are refused. The problem array holds just those two.
  ASSERT_EQ(S_OK, m->SetProps(3, values, problems.put()));
  ASSERT_NE(nullptr, problems.p);
  ASSERT_EQ(2u, problems->cProblem);
  EXPECT_EQ(0u, problems->aProblem[0].ulIndex);
  EXPECT_EQ(PR_BODY, problems->aProblem[0].ulPropTag);
  EXPECT_EQ(MAPI_E_NOT_ENOUGH_MEMORY, problems->aProblem[0].scode);
  EXPECT_EQ(MAPI_E_COMPUTED, problems->aProblem[1].scode);
  Buffer<SPropValue> subject;
  EXPECT_EQ(S_OK, HrGetOneProp(m.p, PR_SUBJECT, subject.put()));
  // No problems: no problem array.
  Buffer<SPropProblemArray> none;
  EXPECT_EQ(S_OK, m->SetProps(1, &values[1], none.put()));
  EXPECT_EQ(nullptr, none.p);
}

TEST_F(MessageTest, LongTextThroughAStreamIsReadBackAsErrorThenThroughTheStream) {
  SetInlineLimit(32);
  Held<IMessage> m;
  NewMessage(&m);
  std::string text(100, 'a');
  {
    // The inner scope releases the stream before the message is saved.
    Held<IStream> stream;
    ASSERT_EQ(S_OK,
              m->OpenProperty(PR_BODY, &IID_IStream, STGM_READWRITE, 0, stream.put_as<IUnknown>()));
    ULONG written = 0xdeadbeef;
    // Writes 101 bytes, the text and its terminator; the size read back below is 100.
    ASSERT_EQ(S_OK, stream->Write(text.c_str(), static_cast<ULONG>(text.size() + 1), &written));
    EXPECT_EQ(text.size() + 1, written);
    ASSERT_EQ(S_OK, stream->Commit(STGC_DEFAULT));
  }
  // KEEP_OPEN_READWRITE leaves m usable after the save, so its entry id can still be read.
  ASSERT_EQ(S_OK, m->SaveChanges(KEEP_OPEN_READWRITE));
  Held<IMessage> again;
  Reopen(session_.p, EntryIdOf(m.p), &again);
  SizedSPropTagArray(1, tags) = {1, {PR_BODY}};
  ULONG count = 0;
  Buffer<SPropValue> values;
  ASSERT_EQ(MAPI_W_ERRORS_RETURNED,
            again->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, values.put()));
  // For a property read this code means that the value is too long to come inline (100 characters
  // against a limit of 32) and has to be read through a stream.
  EXPECT_EQ(MAPI_E_NOT_ENOUGH_MEMORY, values.p[0].Value.err);
  Held<IStream> stream;
  ASSERT_EQ(S_OK, again->OpenProperty(PR_BODY, &IID_IStream, 0, 0, stream.put_as<IUnknown>()));
  STATSTG st{};
  ASSERT_EQ(S_OK, stream->Stat(&st, STATFLAG_NONAME));
  EXPECT_EQ(text.size(), st.cbSize.QuadPart) << "kept without its terminator";
  // Larger than the text and filled with 0xbd, so a wrong count in got would show up in the
  // comparison.
  std::string read(200, '\xbd');
  ULONG got = 0;
  ASSERT_EQ(S_OK, stream->Read(read.data(), 200, &got));
  EXPECT_EQ(text, read.substr(0, got));
  EXPECT_EQ(STG_E_ACCESSDENIED, stream->Write("x", 1, nullptr)) << "opened for reading";
  // A short one comes back inline.
  SetInlineLimit(16384);
  Buffer<SPropValue> body;
  EXPECT_EQ(S_OK, HrGetOneProp(again.p, PR_BODY, body.put()));
  EXPECT_EQ(text, body->Value.lpszA);
}

TEST_F(MessageTest, OpenPropertyFlags) {
  Held<IMessage> m;
  NewMessage(&m);
  Held<IStream> s;
  // MAPI_MODIFY alone does not create a property that is missing; the call below adds MAPI_CREATE.
  EXPECT_EQ(MAPI_E_NOT_FOUND,
            m->OpenProperty(PR_BODY, &IID_IStream, 0, MAPI_MODIFY, s.put_as<IUnknown>()));
  ASSERT_EQ(S_OK, m->OpenProperty(PR_BODY, &IID_IStream, 0, MAPI_CREATE | MAPI_MODIFY,
                                  s.put_as<IUnknown>()));
  ASSERT_EQ(S_OK, s->Write("abc", 3, nullptr));
  LARGE_INTEGER zero{};
  ULARGE_INTEGER pos{};
  ASSERT_EQ(S_OK, s->Seek(zero, STREAM_SEEK_SET, &pos));
  ULARGE_INTEGER size{};
  size.QuadPart = 2;
  // Cuts the three bytes written to "ab". No terminator was written, yet the property reads back
  // as a terminated string.
  ASSERT_EQ(S_OK, s->SetSize(size));
  ASSERT_EQ(S_OK, s->Commit(0));
  s.put();
  Buffer<SPropValue> body;
  ASSERT_EQ(S_OK, HrGetOneProp(m.p, PR_BODY, body.put()));
  EXPECT_STREQ("ab", body->Value.lpszA);
  EXPECT_EQ(MAPI_E_INTERFACE_NOT_SUPPORTED,
            m->OpenProperty(PR_BODY, &IID_IMessage, 0, 0, s.put_as<IUnknown>()));
  // Released without Commit: the change is still kept.
  ASSERT_EQ(S_OK, m->OpenProperty(PR_SUBJECT, &IID_IStream, 0, MAPI_CREATE, s.put_as<IUnknown>()));
  ASSERT_EQ(S_OK, s->Write("kept", 4, nullptr));
  // Releasing the stream is what hands over the text here, so it has to come before the read.
  s.put();
  Buffer<SPropValue> subject;
  ASSERT_EQ(S_OK, HrGetOneProp(m.p, PR_SUBJECT, subject.put()));
  EXPECT_STREQ("kept", subject->Value.lpszA);
}

TEST_F(MessageTest, InjectedCommitFailuresDropTheWrites) {
  Held<IMessage> m;
  NewMessage(&m);
  ASSERT_EQ(S_OK, SetText(m.p, PR_BODY, "old"));
  // One failure for two rounds: the first commit fails and the second goes through.
  FailStreamCommits(1);
  for (const char* text : {"first", "second"}) {
    Held<IStream> s;
    ASSERT_EQ(S_OK,
              m->OpenProperty(PR_BODY, &IID_IStream, STGM_READWRITE, 0, s.put_as<IUnknown>()));
    // The stream opens on the present value, so it is emptied first to make the new text the whole
    // content.
    ASSERT_EQ(S_OK, s->SetSize(ULARGE_INTEGER{}));
    ASSERT_EQ(S_OK, s->Write(text, static_cast<ULONG>(std::strlen(text) + 1), nullptr));
    HRESULT hr = s->Commit(STGC_DEFAULT);
    s.put();  // a failed commit leaves nothing for the release to hand over
    Buffer<SPropValue> body;
    // Reads from the open message, which is never saved here, so the result depends on the stream
    // alone.
    ASSERT_EQ(S_OK, HrGetOneProp(m.p, PR_BODY, body.put()));
    if (std::string(text) == "first") {
      EXPECT_EQ(STG_E_WRITEFAULT, hr);
      EXPECT_STREQ("old", body->Value.lpszA);
    } else {
      EXPECT_EQ(S_OK, hr) << "only the next n commits fail";
      EXPECT_STREQ("second", body->Value.lpszA);
    }
  }
}

TEST_F(MessageTest, SaveConflictsBetweenSessions) {
  Held<IMessage> m;
  NewMessage(&m);
  ASSERT_EQ(S_OK, SetText(m.p, PR_SUBJECT, "one"));
  ASSERT_EQ(S_OK, m->SaveChanges(KEEP_OPEN_READWRITE));
  std::string eid = EntryIdOf(m.p);

  Held<IMAPISession> other;
  // MAPI_NEW_SESSION gives a session of its own instead of sharing the one from SetUp.
  ASSERT_EQ(S_OK, MAPILogonEx(0, const_cast<char*>("Default"), nullptr,
                              MAPI_EXTENDED | MAPI_NEW_SESSION, other.put()));
  Held<IMessage> a, b;
  // Both objects are opened before either saves, so a still holds the state from before b's
  // change.
  Reopen(session_.p, eid, &a);
  Reopen(other.p, eid, &b);
  ASSERT_EQ(S_OK, SetText(b.p, PR_SUBJECT, "from b"));
  ASSERT_EQ(S_OK, b->SaveChanges(KEEP_OPEN_READWRITE));
  ASSERT_EQ(S_OK, SetText(a.p, PR_SUBJECT, "from a"));
  EXPECT_EQ(MAPI_E_OBJECT_CHANGED, a->SaveChanges(KEEP_OPEN_READWRITE));
  Buffer<MAPIERROR> error;
  // Asks the object itself for the text that belongs to the failed save; it must not be empty.
  ASSERT_EQ(S_OK, a->GetLastError(MAPI_E_OBJECT_CHANGED, 0, error.put()));
  EXPECT_NE(std::string(), error->lpszError);
  // FORCE_SAVE overwrites what b saved. The last check, from the other session, finds "from a".
  EXPECT_EQ(S_OK, a->SaveChanges(KEEP_OPEN_READWRITE | FORCE_SAVE));
  // After its own save a keeps saving without conflict.
  EXPECT_EQ(S_OK, a->SaveChanges(KEEP_OPEN_READWRITE));
  Held<IMessage> c;
  Reopen(other.p, eid, &c);
  Buffer<SPropValue> subject;
  ASSERT_EQ(S_OK, HrGetOneProp(c.p, PR_SUBJECT, subject.put()));
  EXPECT_STREQ("from a", subject->Value.lpszA);
}

TEST_F(MessageTest, InjectedSaveConflictYieldsToForceSave) {
  Held<IMessage> m;
  NewMessage(&m);
  ASSERT_EQ(S_OK, m->SaveChanges(KEEP_OPEN_READWRITE));
  InjectSaveConflicts(1);
  // The injected conflict is used up by this save, so the same call succeeds right after without
  // any other change.
  EXPECT_EQ(MAPI_E_OBJECT_CHANGED, m->SaveChanges(KEEP_OPEN_READWRITE));
  EXPECT_EQ(S_OK, m->SaveChanges(KEEP_OPEN_READWRITE)) << "only one was injected";
  InjectSaveConflicts(1);
  EXPECT_EQ(S_OK, m->SaveChanges(KEEP_OPEN_READWRITE | FORCE_SAVE));
  // A bit that is no known flag is refused, not ignored.
  EXPECT_EQ(MAPI_E_UNKNOWN_FLAGS, m->SaveChanges(0x100));
}

TEST_F(MessageTest, NamedPropertiesCreatedOrRefused) {
  Held<IMessage> m;
  NewMessage(&m);
  // Names of kind MNID_ID are a number within a property set; these two differ only in that
  // number.
  MAPINAMEID guid_name{const_cast<GUID*>(&kOwnSet), MNID_ID, {0x8004}};
  MAPINAMEID other{const_cast<GUID*>(&kOwnSet), MNID_ID, {0x8034}};
  LPMAPINAMEID names[] = {&guid_name, &other};
  Buffer<SPropTagArray> tags;
  // Without MAPI_CREATE an unknown name stays unknown.
  ASSERT_EQ(MAPI_W_ERRORS_RETURNED, m->GetIDsFromNames(1, names, 0, tags.put()));
  EXPECT_EQ(PT_ERROR, PROP_TYPE(tags->aulPropTag[0]));
  // Asks the same again to show that the first lookup did not create the name as a side effect.
  ASSERT_EQ(MAPI_W_ERRORS_RETURNED, m->GetIDsFromNames(1, names, 0, tags.put())) << "not created";
  // A store that refuses to create names.
  SetRefuseNamedProps(true);
  // Refusal shows as PT_ERROR tags under a warning, the same as for an unknown name, so callers
  // must look at each tag.
  ASSERT_EQ(MAPI_W_ERRORS_RETURNED, m->GetIDsFromNames(2, names, MAPI_CREATE, tags.put()));
  EXPECT_EQ(PT_ERROR, PROP_TYPE(tags->aulPropTag[1]));
  SetRefuseNamedProps(false);
  ASSERT_EQ(S_OK, m->GetIDsFromNames(2, names, MAPI_CREATE, tags.put()));
  ULONG tag = tags->aulPropTag[0];
  // A name gives an id without a type, and the caller adds the type when writing. Ids from 0x8000
  // up are the range for named properties.
  EXPECT_EQ(PT_UNSPECIFIED, PROP_TYPE(tag));
  EXPECT_GE(PROP_ID(tag), 0x8000u);
  EXPECT_NE(PROP_ID(tag), PROP_ID(tags->aulPropTag[1]));
  // The same name maps to the same id for every object of the profile.
  Held<IMessage> m2;
  NewMessage(&m2);
  Buffer<SPropTagArray> tags2;
  // No MAPI_CREATE here: the name is found because the other message created it.
  ASSERT_EQ(S_OK, m2->GetIDsFromNames(1, names, 0, tags2.put()));
  EXPECT_EQ(tag, tags2->aulPropTag[0]);
  // Written typed, read untyped.
  ASSERT_EQ(S_OK, SetText(m.p, CHANGE_PROP_TYPE(tag, PT_STRING8), "GUID-TEXT"));
  Buffer<SPropValue> value;
  ASSERT_EQ(S_OK, HrGetOneProp(m.p, tag, value.put()));
  EXPECT_EQ(CHANGE_PROP_TYPE(tag, PT_STRING8), value->ulPropTag);
  // And back to its name.
  LPSPropTagArray ask = tags.p;
  ULONG count = 0;
  Buffer<LPMAPINAMEID> back;
  ASSERT_EQ(S_OK, m->GetNamesFromIDs(&ask, nullptr, 0, &count, back.put()));
  ASSERT_EQ(2u, count);
  EXPECT_EQ(MNID_ID, back.p[0]->ulKind);
  EXPECT_EQ(0x8004, back.p[0]->Kind.lID);
  EXPECT_TRUE(*back.p[0]->lpguid == kOwnSet);
}

TEST_F(MessageTest, StringNamesAndBadFlags) {
  Held<IMessage> m;
  NewMessage(&m);
  // String names are 16-bit text, even though the property values in these tests are 8-bit.
  char16_t text[] = u"Keywords";
  MAPINAMEID name{const_cast<GUID*>(&kOwnSet), MNID_STRING, {}};
  name.Kind.lpwstrName = text;
  LPMAPINAMEID names[] = {&name};
  Buffer<SPropTagArray> a, b;
  ASSERT_EQ(S_OK, m->GetIDsFromNames(1, names, MAPI_CREATE, a.put()));
  // Without MAPI_CREATE this finds the id only if the call above really recorded the name.
  ASSERT_EQ(S_OK, m->GetIDsFromNames(1, names, 0, b.put()));
  EXPECT_EQ(a->aulPropTag[0], b->aulPropTag[0]);
  EXPECT_EQ(MAPI_E_UNKNOWN_FLAGS, m->GetIDsFromNames(1, names, 0x10, b.put()));
}

TEST_F(MessageTest, DeletePropsCopyToAndReadFlag) {
  Held<IMessage> m;
  NewMessage(&m);
  ASSERT_EQ(S_OK, SetText(m.p, PR_SUBJECT, "subject"));
  ASSERT_EQ(S_OK, SetText(m.p, PR_BODY, "body"));
  // The body can be deleted, but the entry id is computed and can't. The call still returns S_OK,
  // and the first problem is about the second tag, since deleting the body raised none.
  SizedSPropTagArray(2, del) = {2, {PR_BODY, PR_ENTRYID}};
  Buffer<SPropProblemArray> problems;
  ASSERT_EQ(S_OK, m->DeleteProps(reinterpret_cast<LPSPropTagArray>(&del), problems.put()));
  ASSERT_NE(nullptr, problems.p);
  EXPECT_EQ(MAPI_E_COMPUTED, problems->aProblem[0].scode);
  Buffer<SPropValue> body;
  EXPECT_EQ(MAPI_E_NOT_FOUND, HrGetOneProp(m.p, PR_BODY, body.put()));

  Held<IMessage> copy;
  NewMessage(&copy);
  // Leaves the flags out of the copy; all other properties are offered to the target.
  SizedSPropTagArray(1, exclude) = {1, {PR_MESSAGE_FLAGS}};
  ASSERT_EQ(S_OK, m->CopyTo(0, nullptr, reinterpret_cast<LPSPropTagArray>(&exclude), 0, nullptr,
                            &IID_IMessage, copy.p, 0, nullptr));
  Buffer<SPropValue> subject;
  ASSERT_EQ(S_OK, HrGetOneProp(copy.p, PR_SUBJECT, subject.put()));
  EXPECT_STREQ("subject", subject->Value.lpszA);
  EXPECT_NE(EntryIdOf(m.p), EntryIdOf(copy.p)) << "entry ids are not copied";

  ASSERT_EQ(S_OK, m->SaveChanges(KEEP_OPEN_READWRITE));
  // No SaveChanges follows: the read flag must reach the store by itself, which the second object
  // opened below checks.
  ASSERT_EQ(S_OK, m->SetReadFlag(CLEAR_READ_FLAG));
  Held<IMessage> again;
  Reopen(session_.p, EntryIdOf(m.p), &again);
  Buffer<SPropValue> flags;
  ASSERT_EQ(S_OK, HrGetOneProp(again.p, PR_MESSAGE_FLAGS, flags.put()));
  EXPECT_EQ(0, flags->Value.l & static_cast<LONG>(MSGFLAG_READ)) << "saved at once";
}

TEST_F(MessageTest, RecipientsAddModifyRemove) {
  Held<IMessage> m;
  NewMessage(&m);
  // Builds one recipient. Its property array is an allocation of its own with the name chained to
  // it, because FreePadrlist frees the array of each entry and then the list.
  auto entry = [](ULONG type, const char* name) {
    LPSPropValue v = nullptr;
    MAPIAllocateBuffer(2 * sizeof(SPropValue), reinterpret_cast<void**>(&v));
    v[0].ulPropTag = PR_RECIPIENT_TYPE;
    v[0].Value.l = static_cast<LONG>(type);
    v[1].ulPropTag = PR_DISPLAY_NAME;
    MAPIAllocateMore(static_cast<ULONG>(std::strlen(name) + 1), v,
                     reinterpret_cast<void**>(&v[1].Value.lpszA));
    std::strcpy(v[1].Value.lpszA, name);
    return ADRENTRY{0, 2, v};
  };
  LPADRLIST list = nullptr;
  MAPIAllocateBuffer(CbNewADRLIST(2), reinterpret_cast<void**>(&list));
  list->cEntries = 2;
  list->aEntries[0] = entry(MAPI_TO, "Anna");
  list->aEntries[1] = entry(MAPI_CC, "Bo");
  // With flags 0 the list replaces all recipients; MODRECIP_ADD below keeps Anna and Bo and
  // appends Cecilia.
  ASSERT_EQ(S_OK, m->ModifyRecipients(0, list));
  FreePadrlist(list);
  MAPIAllocateBuffer(CbNewADRLIST(1), reinterpret_cast<void**>(&list));
  list->cEntries = 1;
  list->aEntries[0] = entry(MAPI_BCC, "Cecilia");
  ASSERT_EQ(S_OK, m->ModifyRecipients(MODRECIP_ADD, list));
  FreePadrlist(list);

  // Puts each row into text as name/type#row id, so one comparison covers content, order and
  // numbering.
  auto names = [&]() {
    Held<IMAPITable> table;
    EXPECT_EQ(S_OK, m->GetRecipientTable(0, table.put()));
    Rows rows;
    EXPECT_EQ(S_OK, HrQueryAllRows(table.p, nullptr, nullptr, nullptr, 0, rows.put()));
    std::string all;
    // The check of rows.p is needed because a failed EXPECT above does not stop the function.
    for (ULONG i = 0; rows.p && i < rows->cRows; ++i)
      all += RowStr(rows->aRow[i], PR_DISPLAY_NAME) + "/" +
             std::to_string(RowLong(rows->aRow[i], PR_RECIPIENT_TYPE)) + "#" +
             std::to_string(RowLong(rows->aRow[i], PR_ROWID)) + " ";
    return all;
  };
  // The types are 1 for MAPI_TO, 2 for MAPI_CC and 3 for MAPI_BCC; row ids count from 0 in the
  // order added.
  EXPECT_EQ("Anna/1#0 Bo/2#1 Cecilia/3#2 ", names());

  // Remove Bo by row id.
  LPSPropValue rowid = nullptr;
  // The row id alone picks the recipient to remove; no name or type is needed.
  MAPIAllocateBuffer(sizeof(SPropValue), reinterpret_cast<void**>(&rowid));
  rowid->ulPropTag = PR_ROWID;
  rowid->Value.l = 1;
  MAPIAllocateBuffer(CbNewADRLIST(1), reinterpret_cast<void**>(&list));
  list->cEntries = 1;
  list->aEntries[0] = {0, 1, rowid};
  ASSERT_EQ(S_OK, m->ModifyRecipients(MODRECIP_REMOVE, list));
  EXPECT_EQ(MAPI_E_NOT_FOUND, m->ModifyRecipients(MODRECIP_REMOVE, list)) << "already gone";
  FreePadrlist(list);
  // Cecilia keeps row id 2: ids are not renumbered, so one read earlier still means the same
  // recipient.
  EXPECT_EQ("Anna/1#0 Cecilia/3#2 ", names());

  ASSERT_EQ(S_OK, m->SaveChanges(KEEP_OPEN_READWRITE));
  Buffer<SPropValue> to;
  ASSERT_EQ(S_OK, HrGetOneProp(m.p, PR_DISPLAY_TO, to.put()));
  // Only recipients of type MAPI_TO count here, so Cecilia, who is MAPI_BCC, does not appear.
  EXPECT_STREQ("Anna", to->Value.lpszA);
  Held<IMessage> again;
  Reopen(session_.p, EntryIdOf(m.p), &again);
  // names captures m by reference, so swapping the pointer makes it read the reopened message.
  // again.p is cleared because otherwise both holders would release the same reference.
  m.p->Release();
  m.p = again.p;
  again.p = nullptr;
  EXPECT_EQ("Anna/1#0 Cecilia/3#2 ", names()) << "recipients are saved with the message";
}

TEST_F(MessageTest, UnsavedMessageDisappears) {
  std::string eid;
  {
    Held<IMessage> m;
    NewMessage(&m);
    // The id is already there before any save, and it is kept beyond the scope that releases the
    // message.
    eid = EntryIdOf(m.p);
  }
  Held<IUnknown> gone;
  ULONG type = 0;
  // The id is well formed but was never saved, so opening it must fail as not found.
  EXPECT_EQ(MAPI_E_NOT_FOUND,
            session_->OpenEntry(Cb(eid), Eid(eid), nullptr, 0, &type, gone.put()));
}

}  // namespace
}  // namespace platform::mapi::testing
