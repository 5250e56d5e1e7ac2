// The item's values kept by the form: loading (long texts through streams), what a save writes,
// which forms take text from the composer, and streams that lie about their size or give their
// bytes in pieces.
#include <gtest/gtest.h>

#include "formserver/frame/tests/form_object_fixture.h"
#include "formserver/frame/tests/stub_message.h"

namespace {

using namespace fstest;

// Set as the MAPI inline limit so that small texts can cross it: the 16 characters of the short
// text stay below, while repeats of two or three times the limit, 128 and 192 characters, go
// above.
constexpr std::size_t kLimit = 64;

// Looks at the form's own loaded values, not at the item. A negative index means the form has no
// such value; an entry of another type, such as PT_NULL, gives "<not text>", so the two cases stay
// apart.
std::string Entry(KrFormServer* form, KrFormServer::ValueIndex which) {
  const int index = form->GetValueIndex(which);
  if (index < 0) return "<none>";
  const SPropValue& value = form->GetValues()[index];
  return PROP_TYPE(value.ulPropTag) == PT_STRING8 ? value.Value.lpszA : "<not text>";
}

TEST_F(FormObjectTest, LoadAroundTheInlineLimitAndSaveLeavesMissingTextsAlone) {
  platform::mapi::SetInlineLimit(kLimit);
  const std::string shortText = "Meeting at nine.";
  const std::string longText(kLimit * 3, 'x');
  struct Case {
    const char* name;
    std::string body;
    const std::string* report;  // null: the item has none
  } cases[] = {
      {"short texts", shortText, &shortText},
      {"long texts", longText, &longText},
      {"no report text", shortText, nullptr},
  };
  for (const Case& c : cases) {
    IMessage* item = NewItem();
    // Long texts go in through a stream, as the composer's save does.
    KrFormServer* writer = NewForm(item).object();
    // This first form serves only for its stream writer. The form under test is created after the
    // item is saved, so it has to load the texts from there.
    ASSERT_EQ(S_OK, writer->HrStreamOutAux(item, PR_BODY, c.body.c_str()));
    if (c.report) ASSERT_EQ(S_OK, writer->HrStreamOutAux(item, PR_REPORT_TEXT, c.report->c_str()));
    SetText(item, PR_SUBJECT, "subject");
    Save(item);
    OpenForm& open = NewForm(item);
    KrFormServer* form = open.object();
    EXPECT_EQ(Entry(form, KrFormServer::kValBody), c.body) << c.name;
    EXPECT_EQ(Entry(form, KrFormServer::kValReportText), c.report ? *c.report : "<none>") << c.name;
    EXPECT_EQ(Entry(form, KrFormServer::kValSubject), "subject") << c.name;
    EXPECT_EQ(Entry(form, KrFormServer::kValClass), "IPM.Note.Brevix") << c.name;
    // A save without a frame writes back what was loaded, a missing report text as PT_NULL.
    ASSERT_EQ(S_OK, open.persist->Save(item, TRUE)) << c.name;
    ASSERT_EQ(S_OK, open.persist->SaveCompleted(nullptr));
    Save(item);
    // The round trip must not shorten a text above the limit, nor turn a missing report text into
    // an empty one.
    EXPECT_EQ(Text(item, PR_BODY), c.body) << c.name;
    EXPECT_EQ(Text(item, PR_REPORT_TEXT), c.report ? *c.report : "<none>") << c.name;
  }
}

// For an SMS the report text repeats the body; for an MMS, kind 4, it holds the encoded request
// while the body keeps the caption. Each case puts its 128-character text where a stream is
// needed.
TEST_F(FormObjectTest, ComposeFormTakesTheComposerTextsAndStreamsLongOnes) {
  platform::mapi::SetInlineLimit(kLimit);
  struct Case {
    LONG kind;
    std::string text;
    std::string encoded;
  } cases[] = {
      {0, std::string(kLimit * 2, 's'), ""},
      {4, "caption", std::string(kLimit * 2, 'm')},
  };
  for (const Case& c : cases) {
    IMessage* item = NewItem(c.kind);
    OpenForm& open = NewForm(item);
    ASSERT_EQ(S_OK, open.form->DoVerb(EXCHIVERB_OPEN, nullptr, 0, nullptr));
    ASSERT_EQ(open.object()->GetFormType(), KrFormServer::formtypeCompose);
    frames_.modified = true;
    frames_.text = c.text;
    frames_.encoded = c.encoded;
    // S_OK is the answer for a changed form; the frame's modified flag alone must bring it about.
    EXPECT_EQ(S_OK, open.persist->IsDirty());
    ASSERT_EQ(S_OK, open.persist->Save(item, TRUE));
    ASSERT_EQ(S_OK, open.persist->SaveCompleted(nullptr));
    Save(item);
    EXPECT_EQ(Text(item, PR_BODY), c.text);
    EXPECT_EQ(Text(item, PR_REPORT_TEXT), c.kind == 4 ? c.encoded : c.text);
    EXPECT_EQ(Text(item, PR_MESSAGE_CLASS), "IPM.Note.Brevix");
    open.form->ShutdownForm(SAVEOPTS_NOSAVE);
  }
}

// The stored status, comment and identifier make this a sent message. Even a frame that claims
// changes must not alter it, so the test checks both that the frame was never asked and that the
// body is unchanged.
TEST_F(FormObjectTest, ReadFormNeverTakesTextFromTheFrame) {
  IMessage* item = NewItem();
  SetText(item, PR_BODY, "as sent");
  SetText(item, PR_COMMENT, "Sent");
  SetNamedLong(item, NP_MESSAGE_STATUS, 1);
  SetNamedText(item, NP_MSG_GUID, "{11111111-2222-3333-4444-555555555555}");
  Save(item);
  OpenForm& open = NewForm(item, true, 0);
  ASSERT_EQ(S_OK, open.form->DoVerb(EXCHIVERB_OPEN, nullptr, 0, nullptr));
  ASSERT_EQ(open.object()->GetFormType(), KrFormServer::formtypeRead);
  frames_.modified = true;
  frames_.text = "typed into a read form";
  ASSERT_EQ(S_OK, open.persist->Save(item, TRUE));
  EXPECT_EQ(frames_.textReads, 0);
  Save(item);
  EXPECT_EQ(Text(item, PR_BODY), "as sent");
}

// The claimed size is only a hint. Cut to 32 bits, 4 GiB would look like 0, and 2^64-1 plus a
// terminator would wrap to 0, so both must be refused. Ten bytes in chunks of 3 arrive as 3, 3, 3
// and 1 and must be joined; a stream that ends after 6 of 10 gives those 6.
TEST_F(FormObjectTest, StreamInRefusesImpossibleSizesAndReadsPieces) {
  KrFormServer* form = NewForm(NewItem()).object();
  struct Case {
    const char* name;
    unsigned long long claimed;
    std::string bytes;
    ULONG chunk;
    HRESULT result;
    std::string text;
  } cases[] = {
      {"2^64-1 bytes", ~0ull, "abc", 3, E_OUTOFMEMORY, ""},
      {"4 GiB", 1ull << 32, "abc", 3, E_OUTOFMEMORY, ""},
      {"short reads", 10, "0123456789", 3, S_OK, "0123456789"},
      {"ends early", 10, "012345", 4, S_OK, "012345"},
      {"empty", 0, "", 1, S_OK, ""},
  };
  for (const Case& c : cases) {
    auto* message = new StubMessage(new StubStream(c.claimed, c.bytes, c.chunk));
    // Starts as a non-null dummy, so finding null after a refusal proves that the call cleared it.
    LPSTR text = reinterpret_cast<LPSTR>(1);
    EXPECT_EQ(form->HrStreamInAux(message, PR_BODY, nullptr, &text), c.result) << c.name;
    if (c.result == S_OK) {
      // An empty stream must also give a real buffer holding an empty string, which the caller
      // frees with MAPIFreeBuffer like any other.
      ASSERT_NE(text, nullptr) << c.name;
      EXPECT_EQ(std::string(text), c.text) << c.name;
      MAPIFreeBuffer(text);
    } else {
      EXPECT_EQ(text, nullptr) << c.name;
    }
    message->Release();
  }
}

}  // namespace
