// The SMS composer view in the test frame over the test profile: editability by send time, the
// From combo, the To comparison, the body limit and what a stored message shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "common/shared/MapiUtils/KrNamedProps.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/templates/CTemplateStore.h"
#include "formserver/resources/resource.h"
#include "formserver/views/names/RecipientNames.h"
#include "formserver/views/sms/CSMSForm.h"
#include "formserver/views/tests/MmsFormTestSupport.h"
#include "foundation/settings/KrSettings.h"
#include "platform/base/filetime.h"
#include "platform/controls/control_base.h"
#include "platform/controls/decorated_render.h"
#include "platform/controls/interaction.h"
#include "platform/controls/rich_edit.h"
#include "platform/framework/afx_app.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell_execute.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/ui_driver.h"

namespace {

using composer_test::AddressBookDouble;
using composer_test::CComposerTestFrame;
using composer_test::Contact;
using composer_test::Describe;
using composer_test::DialogDoubles;
using composer_test::FormObjectDouble;
using composer_test::Xml;
using kr_mapi_testing::ItemProp;
using kr_mapi_testing::Text;
using platform::testing::UiWindow;

constexpr const char* kProductKey = "Software\\Korvanta\\OutlookAddin\\2.0";

void SetRegText(const char* name, const std::string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kProductKey, 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr));
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
}

void SetRegDword(const char* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kProductKey, 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr));
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

void SetKeyDword(const std::string& path, const char* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr));
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

// What a command's update handler decides, without a menu.
class EnabledProbe : public CCmdUI {
 public:
  void Enable(BOOL on) override { enabled = on; }
  BOOL enabled = -1;
};

BOOL Enabled(CCmdTarget* view, UINT command) {
  EnabledProbe probe;
  probe.m_nID = command;
  probe.DoUpdate(view, FALSE);
  return probe.enabled;
}

ItemProp SubmitTime(long secondsAhead) {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  ticks += static_cast<std::uint64_t>(secondsAhead) * 10000000ull;
  ItemProp p{0, PR_CLIENT_SUBMIT_TIME};
  p.time.dwLowDateTime = static_cast<DWORD>(ticks);
  p.time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return p;
}

class SmsFormTest : public kr_mapi_testing::MapiFixture {
 protected:
  void SetUp() override {
    MapiFixture::SetUp();
    const std::string root = composer_test::PrepareViewInstallRoot(sandbox_, KR_COUNTRYCODES_SO);
    SetRegText("InstallRoot", root);
    SetRegText("Country", "SE");
    KrSettings::SetMsisdnOriginator("+46701234567");
    KrSettings::SetTextOriginator("Korvanta");
    KrSettings::SetReplyOriginator("+46709999999");
    form_.session = session_;
    doc_.SetFormServer(&form_);
  }
  void TearDown() override {
    if (frame_ != nullptr && ::IsWindow(frame_->m_hWnd)) frame_->DestroyWindow();
    frame_ = nullptr;
    form_.item.Release();
    MapiFixture::TearDown();
  }
  CSMSForm* Open(CComPtr<IMessage> item = nullptr, int formType = KrFormObject::kFormCompose) {
    form_.item = item;
    form_.form_type = formType;
    frame_ = new CComposerTestFrame;
    frame_->document = &doc_;
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(CSMSForm);
    EXPECT_TRUE(frame_->LoadFrame(IDR_MMS_FRAME, WS_OVERLAPPEDWINDOW, nullptr, &context));
    frame_->InitialUpdateFrame(nullptr, TRUE);
    Pump();
    return View();
  }
  CSMSForm* View() const { return dynamic_cast<CSMSForm*>(frame_->GetActiveView()); }
  void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) app_.PumpMessage();
  }
  bool Visible(int id) {
    return (::GetWindowLongA(::GetDlgItem(View()->m_hWnd, id), GWL_STYLE) & WS_VISIBLE) != 0;
  }
  std::string Field(int id) { return UiWindow(View()->m_hWnd).Text(id); }
  void Render(const std::string& name) {
    UiWindow(frame_->m_hWnd).Render(platform::testing::ScopedSandbox::ArtefactPath(name));
  }

  CWinApp app_{"SMS form test"};
  CKrDoc doc_;
  FormObjectDouble form_;
  CComposerTestFrame* frame_ = nullptr;
};

TEST_F(SmsFormTest, SendTimeCloseAheadMakesTheFormReadOnly) {
  struct Case {
    long ahead;
    int editable;
  } cases[] = {{60, 0}, {120, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ahead);
    CSMSForm* view = Open(MakeItem({Text(PR_BODY, "Hello"), SubmitTime(c.ahead)}));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetAllowComposing(), c.editable);
    EXPECT_EQ(Visible(IDC_SMS_TO), c.editable != 0);
    EXPECT_EQ(Visible(IDC_SMS_SENT), c.editable == 0);
    EXPECT_TRUE(frame_->IsScheduled());
    frame_->DestroyWindow();
    frame_ = nullptr;
  }
}

TEST_F(SmsFormTest, InitializeFormTwiceListsEachOriginatorOnce) {
  KrSettings::SetAccDefOriginator(1);
  CSMSForm* view = Open();
  view->InitializeForm();
  ASSERT_EQ(view->m_cbFrom.GetCount(), 3);
  CString selected;
  view->m_cbFrom.GetWindowText(selected);
  EXPECT_EQ(std::string(selected.GetString()), "+46709999999 (Reply To Inbox)");
  std::string originator;
  view->GetOriginator(originator);
  EXPECT_EQ(originator, "REPLYORIGINATOR");
}

TEST_F(SmsFormTest, AnotherRecipientOfTheSameLengthIsAChange) {
  CSMSForm* view = Open(MakeItem({Text(PR_SENT_REPRESENTING_NAME, "Anna")}));
  EXPECT_EQ(view->IsModified(), 0);
  view->m_edTo.SetWindowText("Anna; ");
  EXPECT_EQ(view->IsModified(), 0);
  view->m_edTo.SetWindowText("Bert");
  EXPECT_EQ(view->IsModified(), 1);
}

TEST_F(SmsFormTest, AStoredLengthOfZeroCutsTheBodyAt160) {
  SetRegDword("MessageLength", 0);
  CSMSForm* view = Open();
  EXPECT_EQ(view->GetLengths().message, 160);
  view->m_edBody.SetWindowText(std::string(170, 'a').c_str());
  Pump();
  std::string text;
  EXPECT_EQ(view->GetMessageText(text), 160);
}

TEST_F(SmsFormTest, ABodyTooLargeForAPropertyReadIsShownWhole) {
  const std::string body(40000, 'b');
  CSMSForm* view =
      Open(MakeItem({Text(PR_BODY, body), Text(0x3004001E, "Delivered")}), KrFormObject::kFormRead);
  EXPECT_EQ(view->GetAllowComposing(), 0);
  std::string text;
  EXPECT_EQ(view->GetMessageText(text), 40000);
}

TEST_F(SmsFormTest, ComposeAndReadFormsRender) {
  Open(MakeItem(
      {Text(PR_SENT_REPRESENTING_NAME, "Anna (070-1234567)"), Text(PR_BODY, "See you at eight?")}));
  Render("sms_compose.png");
  frame_->DestroyWindow();
  // The store computes PR_DISPLAY_TO from the (empty) recipient table: the sender stands in.
  Open(MakeItem({Text(PR_SENT_REPRESENTING_NAME, "Anna (070-1234567)"),
                 Text(PR_BODY, "See you at eight?"), Text(0x3004001E, "Delivered"),
                 SubmitTime(-3600)}),
       KrFormObject::kFormRead);
  EXPECT_EQ(View()->GetAllowComposing(), 0);
  EXPECT_EQ(Field(IDC_SMS_SENDER), "Anna (070-1234567)");
  EXPECT_EQ(Field(IDC_SMS_TO_TEXT), "Anna (070-1234567)");
  Render("sms_read.png");
}

// A low balance offers the refill page; OK hands it to the shell, which opens only http(s)
// addresses: the address comes from a language file anyone may edit. The box is captioned with
// the product's name.
TEST_F(SmsFormTest, LowBalanceOffersTheRefillPage) {
  struct Case {
    const char* address;
    int answer;
    const char* kind;  // of the shell's record; empty: nothing asked of the shell
  } cases[] = {
      {"file:///etc/passwd", IDCANCEL, ""},
      {"file:///etc/passwd", IDOK, "refused"},
  };
  KrSettings::SetAccountType("prepaid");
  KrSettings::SetPrepaidBalance(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.address) + " " + std::to_string(c.answer));
    platform::testing::WriteFile(
        sandbox_.Path("install/zu.lang"),
        std::string("[Labels]\r\nPrepaid.txtWebAddress=") + c.address + "\r\n");
    platform::shell::ClearShellRecord();
    platform::ScriptedInteractions boxes;
    boxes.AnswerNextBox(c.answer);
    Open();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("You have only 2 messages left."), std::string::npos);
    EXPECT_EQ(boxes.Boxes()[0].caption, "MedioraOutlook");
    const auto record = platform::shell::ReadShellRecord();
    if (*c.kind) {
      ASSERT_EQ(record.size(), 1u);
      EXPECT_EQ(record[0].kind, c.kind);
      EXPECT_EQ(record[0].verb, "open");
    } else {
      EXPECT_TRUE(record.empty());
    }
    frame_->DestroyWindow();
    frame_ = nullptr;
  }
}

// The To field's text as the user reads it (the field ends each entry with "; ").
std::string Shown(const std::string& text) {
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "; ") == 0)
    return text.substr(0, text.size() - 2);
  return text;
}

TEST_F(SmsFormTest, EachToEntryBecomesWhatTheRulesSay) {
  struct Case {
    const char* name;
    DWORD preferred;
    bool known;  // "Bert" with his mobile number is already in the To list
    const char* typed;
    const char* want_field;
    const char* want_list;
    int want_asked;  // of the address book
    int want_dialogs;
  };
  const Case cases[] = {
      {"known entry kept without asking", 2, true, "Bert (0701234567)", "Bert (0701234567)",
       "Bert=0701234567 t1", 0, 0},
      {"typed number with blanks and a plus", 1, false, "+46 70 123 45 67", "+46 70 123 45 67",
       "+46 70 123 45 67=+46701234567 t1 oneoff", 0, 0},
      {"name and number", 1, false, "Anna (070-111 22 33)", "Anna (070-111 22 33)",
       "Anna (070-111 22 33)=+46701112233 t1 oneoff", 0, 0},
      {"two hits, Outlook's book: dropped", 1, false, "Twin", "", "", 1, 0},
      {"two hits, own viewer: asked, cancelled", 2, false, "Twin", "Twin", "Twin= t1 unresolved", 1,
       1},
      {"car phone only, own viewer: asked", 2, false, "Carl", "Carl", "Carl= t1 unresolved", 1, 1},
      {"one usable number", 2, false, "Bert", "Bert (0701234567)", "Bert=0701234567 t1", 1, 0},
      {"unknown, Outlook's book: dropped", 1, false, "Nobody", "", "", 1, 0},
      {"unknown, own viewer: asked", 2, false, "Nobody", "Nobody", "Nobody= t1 unresolved", 1, 1},
      {"a letter among the digits: a name", 1, false, "07O1234567", "", "", 1, 0},
  };
  AddressBookDouble book;
  DialogDoubles dialogs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KrSettings::SetPreferredAB(c.preferred);
    book.hits = {
        {"Bert", Xml({Contact("Bert", {{1, "0701234567"}})})},
        {"Carl", Xml({Contact("Carl", {{2, "0702222222"}}, 2)})},
        {"Twin", Xml({Contact("Twin A", {{1, "0703333333"}}), Contact("Twin B", {{1, "07055"}})})},
    };
    book.asked.clear();
    dialogs.shown.clear();
    if (c.known) {
      CRecipient* bert = Contact("Bert", {{1, "0701234567"}}, 1);
      bert->SetSelectedNumber("0701234567");
      doc_.GetToList().AddRecipient(bert, FALSE, "", MAPI_TO);
    }
    CSMSForm* view = Open();
    ASSERT_NE(view, nullptr);
    frame_->address_book = &book;
    ::SetWindowTextA(::GetDlgItem(view->m_hWnd, IDC_SMS_TO), c.typed);
    view->OnCheckName();
    EXPECT_EQ(c.want_field, Shown(Field(IDC_SMS_TO)));
    EXPECT_EQ(c.want_list, Describe(doc_.GetToList()));
    EXPECT_EQ(c.want_asked, static_cast<int>(book.asked.size()));
    EXPECT_EQ(c.want_dialogs, static_cast<int>(dialogs.shown.size()));
    // What the first check wrote is found again: nobody is asked a second time.
    view->OnCheckName();
    EXPECT_EQ(c.want_field, Shown(Field(IDC_SMS_TO)));
    EXPECT_EQ(c.want_list, Describe(doc_.GetToList()));
    EXPECT_EQ(c.want_asked, static_cast<int>(book.asked.size()));
    EXPECT_EQ(c.want_dialogs, static_cast<int>(dialogs.shown.size()));
    frame_->DestroyWindow();
    frame_ = nullptr;
    doc_.GetToList().RemoveAll();
  }
}

// The field asks before formatting an entry: nothing is valid before the view is set up, and
// everything is on a form that cannot be changed.
TEST_F(SmsFormTest, ValidationFollowsTheFormsState) {
  CSMSForm* view = Open();
  ASSERT_NE(view, nullptr);
  const char* number = "0701234567";
  const char* name = "Nobody";
  EXPECT_EQ(1, view->SendMessage(WM_RECIPIENT_VALIDATE, IDC_SMS_TO, LPARAM(number)));
  EXPECT_EQ("0701234567=+46701234567 t1", Describe(doc_.GetToList()));
  EXPECT_EQ(0, view->SendMessage(WM_RECIPIENT_VALIDATE, IDC_SMS_TO, LPARAM(name)));
  view->m_bInitialized = 0;
  EXPECT_EQ(0, view->SendMessage(WM_RECIPIENT_VALIDATE, IDC_SMS_TO, LPARAM(number)));
  view->m_bInitialized = 1;
  view->m_bAllowComposing = 0;
  EXPECT_EQ(1, view->SendMessage(WM_RECIPIENT_VALIDATE, IDC_SMS_TO, LPARAM(name)));
}

// A number with letters is not usable, wherever it comes from: the country-code library would
// skip the letter and the message would reach another number.
TEST_F(SmsFormTest, ANumberWithLettersIsNotUsable) {
  struct Case {
    const char* name;
    const char* stored;  // a contact's selected number in the To list; null: typed only
    const char* typed;   // what the field asks about
    int want_valid;
    int want_count;  // usable recipients of the To list afterwards
  } cases[] = {
      {"contact with a number", "0701234567", "Bert (0701234567)", 1, 1},
      {"contact whose number has a letter", "07O1234567", "Bert (07O1234567)", 0, 0},
      {"typed number", nullptr, "070 123 45 67", 1, 1},
      {"typed name and number", nullptr, "Anna (070-111 22 33)", 1, 1},
      {"typed number with a letter", nullptr, "07O 123 45 67", 0, 0},
      {"typed name, number with a letter", nullptr, "Anna (070-1l1 22 33)", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stored != nullptr) {
      CRecipient* bert = Contact("Bert", {{1, c.stored}}, 1);
      bert->SetSelectedNumber(c.stored);
      doc_.GetToList().AddRecipient(bert, FALSE, "", MAPI_TO);
    }
    CSMSForm* view = Open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(c.want_valid, view->SendMessage(WM_RECIPIENT_VALIDATE, IDC_SMS_TO, LPARAM(c.typed)));
    EXPECT_EQ(c.want_count, view->CountValidRecipients());
    std::string numbers, texts, names;
    int invalid = 0, valid = 0;
    EXPECT_EQ(c.want_count, view->GetRecipientList(numbers, texts, names, invalid, valid));
    EXPECT_EQ(c.want_count, valid);
    EXPECT_EQ(c.stored != nullptr && c.want_count == 0 ? 1 : 0, invalid);
    frame_->DestroyWindow();
    frame_ = nullptr;
    doc_.GetToList().RemoveAll();
  }
}

// The stored state decides the form: a status the engine may still change keeps the form
// editable, as does the compose state; a submitted item (it has its message id) is read, any
// other is answered.
TEST_F(SmsFormTest, TheItemsStateDecidesTheFormType) {
  struct Case {
    const char* name;
    std::vector<ItemProp> props;
    int want;
  } cases[] = {
      {"no status", {}, CSMSForm::kFormTypeCompose},
      {"scheduled", {Text(0x3004001E, "Scheduled")}, CSMSForm::kFormTypeCompose},
      {"delivered, compose state",
       {Text(0x3004001E, "Delivered"), ItemProp{NP_FORM_STATE, PT_LONG, "", 2}},
       CSMSForm::kFormTypeCompose},
      {"delivered, other state",
       {Text(0x3004001E, "Delivered"), ItemProp{NP_FORM_STATE, PT_LONG, "", 1}},
       CSMSForm::kFormTypeReply},
      {"delivered, with message id",
       {Text(0x3004001E, "Delivered"), ItemProp{NP_MSG_GUID, PT_STRING8, "{1234}"}},
       CSMSForm::kFormTypeRead},
      {"delivered, empty message id",
       {Text(0x3004001E, "Delivered"), ItemProp{NP_MSG_GUID, PT_STRING8, ""}},
       CSMSForm::kFormTypeReply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSMSForm* view = Open(MakeItem(c.props), KrFormObject::kFormRead);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(c.want, view->m_nFormType);
    EXPECT_EQ(c.want == CSMSForm::kFormTypeCompose ? 1 : 0, view->GetAllowComposing());
    frame_->DestroyWindow();
    frame_ = nullptr;
  }
}

// A sent message shows its time as the user's locale writes it: day, short date, time.
TEST_F(SmsFormTest, TheSentTimeIsWrittenInTheLocalesFormat) {
  Open(MakeItem({Text(0x3004001E, "Delivered"), ItemProp{NP_MSG_GUID, PT_STRING8, "{1234}"},
                 SubmitTime(-86400)}),
       KrFormObject::kFormRead);
  const std::string shown = Field(IDC_SMS_SENT);
  EXPECT_TRUE(std::regex_match(
      shown, std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun) [0-9]{1,2}/[0-9]{1,2}/[0-9]{4} "
                        "[0-9]{1,2}:[0-9]{2} (AM|PM)")))
      << shown;
}

// The edit commands act on the focused field; Cut and Copy want at least two selected
// characters, Cut and Paste an editable form.
TEST_F(SmsFormTest, EditCommandsFollowTheFocusedFieldsSelection) {
  struct Case {
    const char* name;
    bool editable;
    int selected;  // characters selected in the body, which has the focus
    BOOL cut, copy, select_all;
  } cases[] = {
      {"one character", true, 1, FALSE, FALSE, TRUE},
      {"two characters", true, 2, TRUE, TRUE, TRUE},
      {"read form", false, 2, FALSE, TRUE, TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CSMSForm* view = c.editable
                         ? Open()
                         : Open(MakeItem({Text(PR_BODY, "abcdef"), Text(0x3004001E, "Delivered"),
                                          ItemProp{NP_MSG_GUID, PT_STRING8, "{1}"}}),
                                KrFormObject::kFormRead);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(c.editable ? 1 : 0, view->GetAllowComposing());
    if (c.editable) view->m_edBody.SetWindowText("abcdef");
    view->m_edBody.SetFocus();
    view->m_edBody.SetSel(0, c.selected);
    EXPECT_EQ(c.cut, Enabled(view, ID_FRAME_CUT));
    EXPECT_EQ(c.copy, Enabled(view, ID_FRAME_COPY));
    EXPECT_EQ(c.select_all, Enabled(view, ID_FRAME_SELECT_ALL));
    EXPECT_FALSE(Enabled(view, ID_FRAME_REDO));
    if (!c.cut) {
      view->SendMessage(WM_COMMAND, ID_FRAME_CUT);
      EXPECT_EQ("abcdef", Field(IDC_SMS_BODY));
    }
    if (c.cut) {
      // Cut takes the selection to the clipboard; Paste brings it back; Select All takes all.
      view->SendMessage(WM_COMMAND, ID_FRAME_CUT);
      EXPECT_EQ("cdef", Field(IDC_SMS_BODY));
      EXPECT_TRUE(Enabled(view, ID_FRAME_PASTE));
      view->SendMessage(WM_COMMAND, ID_FRAME_PASTE);
      EXPECT_EQ("abcdef", Field(IDC_SMS_BODY));
      view->SendMessage(WM_COMMAND, ID_FRAME_SELECT_ALL);
      long start = -1, end = -1;
      view->m_edBody.GetSel(start, end);
      EXPECT_EQ(0, start);
      EXPECT_EQ(6, end);
    } else {
      EXPECT_FALSE(Enabled(view, ID_FRAME_PASTE));
    }
    frame_->DestroyWindow();
    frame_ = nullptr;
  }
}

// Choosing another From entry brings its signature: one signature gives way to the other, a
// written body keeps its text; a switched-off signature changes nothing.
TEST_F(SmsFormTest, AnotherFromEntryBringsItsSignature) {
  CTemplateStore store;
  ASSERT_TRUE(store.AddEntry(CTemplateEntry{1, "Inbox", "Reply here"}));
  ASSERT_TRUE(store.AddEntry(CTemplateEntry{2, "Mobile", "Call me"}));
  ASSERT_TRUE(store.Save(CTemplateStore::kSignatures));
  KrSettings::SetR2ISignature(1);
  KrSettings::SetR2MSignature(2);
  KrSettings::SetAccDefOriginator(2);  // no reply: a new message has no signature
  struct Case {
    const char* name;
    const char* body;
    int entry;  // 0 mobile, 2 reply to inbox
    DWORD use;  // the entry's signature switch
    const char* want;
  } cases[] = {
      {"empty body, inbox", "", 2, 1, "\r\nReply here"},
      {"mobile signature gives way", "\r\nCall me", 2, 1, "\r\nReply here"},
      {"written body keeps its text", "Hi", 0, 1, "Hi\r\nCall me"},
      {"signature switched off", "Hi", 0, 0, "Hi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetKeyDword(KrSettings::GetSignatureKey(), c.entry == 2 ? "UseReplySignature" : "UseSignature",
                c.use);
    CSMSForm* view = Open();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ("", Field(IDC_SMS_BODY));
    view->m_edBody.SetWindowText(c.body);
    view->m_cbFrom.SetCurSel(c.entry);
    view->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SMS_FROM, CBN_SELCHANGE),
                      LPARAM(view->m_cbFrom.m_hWnd));
    EXPECT_EQ(c.want, Field(IDC_SMS_BODY));
    frame_->DestroyWindow();
    frame_ = nullptr;
  }
}

// What was sent to before, and the stored To entries, complete what is typed; a known entry's
// check mark goes at the next name check.
TEST_F(SmsFormTest, HistoryAndStoredEntriesCompleteTheToField) {
  {
    CAutoCompleteHistory history(CString(recipient_names::HistoryFile().c_str()));
    history.Add("Carl (0703333333)");
  }
  CRecipient* bert = Contact("Bert", {{1, "0701234567"}}, 1);
  bert->SetSelectedNumber("0701234567");
  bert->SetCheckFlag(TRUE);
  doc_.GetToList().AddRecipient(bert, FALSE, "", MAPI_TO);
  CSMSForm* view = Open(MakeItem({Text(PR_SENT_REPRESENTING_NAME, "Anna; Bert (0701234567)")}));
  ASSERT_NE(view, nullptr);
  for (const char* entry : {"Carl (0703333333)", "Anna", "Bert (0701234567)"})
    EXPECT_TRUE(view->m_edTo.IsKeyword(entry)) << entry;
  ::SetWindowTextA(::GetDlgItem(view->m_hWnd, IDC_SMS_TO), "Bert (0701234567)");
  view->OnCheckName();
  ASSERT_EQ(1, doc_.GetToList().GetCount());
  EXPECT_FALSE(doc_.GetToList().GetRecipient(0)->GetCheckFlag());
}

// The address book's entry id of a name of the test profile, as hexadecimal text.
std::string AbEntryIdHex(IMAPISession* session, const char* name) {
  CComPtr<IAddrBook> book;
  EXPECT_EQ(S_OK, session->OpenAddressBook(0, nullptr, 0, &book));
  LPADRLIST list = nullptr;
  MAPIAllocateBuffer(CbNewADRLIST(1), reinterpret_cast<void**>(&list));
  list->cEntries = 1;
  list->aEntries[0].cValues = 1;
  MAPIAllocateBuffer(sizeof(SPropValue), reinterpret_cast<void**>(&list->aEntries[0].rgPropVals));
  list->aEntries[0].rgPropVals[0].ulPropTag = PR_DISPLAY_NAME;
  list->aEntries[0].rgPropVals[0].Value.lpszA = const_cast<char*>(name);
  EXPECT_EQ(S_OK, book->ResolveName(0, 0, nullptr, list));
  std::string hex;
  LPSPropValue id =
      PpropFindProp(list->aEntries[0].rgPropVals, list->aEntries[0].cValues, PR_ENTRYID);
  if (id != nullptr) MapiUtils::BinToHex(id->Value.bin.cb, id->Value.bin.lpb, hex);
  FreePadrlist(list);
  return hex;
}

// A distribution list in the To field stands for its members: it is expanded when the field asks
// about it and is valid when a member has a usable number. A list that opens nowhere is refused
// and keeps what it had.
TEST_F(SmsFormTest, ADistributionListStandsForItsMembers) {
  struct Case {
    const char* name;
    bool known_id;
    int want_valid;
    int want_members;
  } cases[] = {
      {"list of the address book", true, 1, 2},
      {"entry that opens nowhere", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecipientData data;
    data.displayName = "Family";
    data.entryId = c.known_id ? AbEntryIdHex(session_, "Family") : "00112233";
    ASSERT_FALSE(data.entryId.empty());
    auto* family = new CRecipient(data);
    family->SetObjectType(MAPI_DISTLIST);
    ASSERT_TRUE(family->IsDistList());
    doc_.GetToList().AddRecipient(family, FALSE, "", MAPI_TO);
    CSMSForm* view = Open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(c.want_valid, view->SendMessage(WM_RECIPIENT_VALIDATE, IDC_SMS_TO, LPARAM("Family")));
    const CRecipient* list = doc_.GetToList().GetRecipient(0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(c.want_members, list->GetDLMemberCount());
    EXPECT_EQ(c.want_members, view->CountValidRecipients());
    frame_->DestroyWindow();
    frame_ = nullptr;
    doc_.GetToList().RemoveAll();
  }
}

// Send checks the names first: a typed number reaches the item's recipient table, a name nobody
// knows stops the message with the box and writes no table.
TEST_F(SmsFormTest, PreSubmitChecksTheNamesFirst) {
  KrSettings::SetPreferredAB(2);
  DialogDoubles dialogs;
  {
    CSMSForm* view = Open();
    ::SetWindowTextA(::GetDlgItem(view->m_hWnd, IDC_SMS_TO), "070 123 45 67");
    EXPECT_EQ(1, view->OnPreSubmit());
    ASSERT_EQ(1u, form_.written_rows.size());
    EXPECT_EQ(std::vector<std::string>{"1 070 123 45 67"}, form_.written_rows[0]);
    frame_->DestroyWindow();
    frame_ = nullptr;
    doc_.GetToList().RemoveAll();
  }
  form_.written_rows.clear();
  platform::ScriptedInteractions boxes;
  CSMSForm* view = Open();
  ::SetWindowTextA(::GetDlgItem(view->m_hWnd, IDC_SMS_TO), "Nobody");
  EXPECT_EQ(0, view->OnPreSubmit());
  ASSERT_EQ(1u, boxes.Boxes().size());
  EXPECT_EQ("Please specify at least one valid recipient.", boxes.Boxes()[0].text);
  EXPECT_EQ("Nobody", Shown(Field(IDC_SMS_TO)));
  EXPECT_TRUE(form_.written_rows.empty());
}

// The To button and the Address Book command hand the To list to the component (flags 16 and 0)
// and write its answer back into the field; a second viewer is refused over the open one.
TEST_F(SmsFormTest, TheAddressBookFillsTheToField) {
  KrSettings::SetPreferredAB(2);
  AddressBookDouble book;
  CRecipient* bert = Contact("Bert", {{1, "0701234567"}}, 1);
  bert->SetSelectedNumber("0701234567");
  book.show_to = Xml({bert});
  book.show_result = S_OK;
  CSMSForm* view = Open();
  ASSERT_NE(view, nullptr);
  frame_->address_book = &book;
  view->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SMS_TO_BUTTON, BN_CLICKED),
                    LPARAM(::GetDlgItem(view->m_hWnd, IDC_SMS_TO_BUTTON)));
  view->SendMessage(WM_COMMAND, ID_FRAME_ADDRESS_BOOK);
  EXPECT_EQ((std::vector<std::string>{"16", "0"}), book.shown_with);
  EXPECT_EQ("Bert (0701234567)", Shown(Field(IDC_SMS_TO)));
  EXPECT_EQ("Bert=0701234567 t1", Describe(doc_.GetToList()));
  EXPECT_EQ(1, view->CountValidRecipients());

  // An answer that does not read leaves the list as it was.
  book.show_to = "<not xml";
  view->SendMessage(WM_COMMAND, ID_FRAME_ADDRESS_BOOK);
  EXPECT_EQ("Bert=0701234567 t1", Describe(doc_.GetToList()));

  // The viewer as the address book titles it.
  HWND viewer = ::CreateWindowExA(0, "STATIC", "Select numbers - MedioraOutlook", WS_OVERLAPPED, 0,
                                  0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(viewer, nullptr);
  platform::ScriptedInteractions boxes;
  view->SendMessage(WM_COMMAND, ID_FRAME_ADDRESS_BOOK);
  ASSERT_EQ(1u, boxes.Boxes().size());
  EXPECT_EQ(viewer, boxes.Boxes()[0].owner);
  EXPECT_NE(std::string::npos, boxes.Boxes()[0].text.find("only have one addressbook viewer"));
  EXPECT_EQ(3u, book.shown_with.size());
  ::DestroyWindow(viewer);
  // The view holds the component until it goes.
  frame_->DestroyWindow();
  frame_ = nullptr;
}

// Two composers: while the first shows the composer frame's address-book viewer, the second's To
// button finds that viewer by its title, says there can be only one (in a box captioned with the
// product's name) and opens nothing.
TEST_F(SmsFormTest, ASecondComposerFindsTheFirstOnesViewer) {
  CSMSForm* first = Open();
  ASSERT_NE(first, nullptr);
  CComposerTestFrame* firstFrame = frame_;
  CKrDoc secondDoc;
  FormObjectDouble secondForm;
  secondForm.session = session_;
  secondDoc.SetFormServer(&secondForm);
  auto* secondFrame = new CComposerTestFrame;
  secondFrame->document = &secondDoc;
  CCreateContext context;
  context.m_pNewViewClass = RUNTIME_CLASS(CSMSForm);
  ASSERT_TRUE(secondFrame->LoadFrame(IDR_MMS_FRAME, WS_OVERLAPPEDWINDOW, nullptr, &context));
  secondFrame->InitialUpdateFrame(nullptr, TRUE);
  Pump();
  auto* second = dynamic_cast<CSMSForm*>(secondFrame->GetActiveView());
  ASSERT_NE(second, nullptr);
  auto click_to = [](CSMSForm* view) {
    view->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SMS_TO_BUTTON, BN_CLICKED),
                      LPARAM(::GetDlgItem(view->m_hWnd, IDC_SMS_TO_BUTTON)));
  };
  platform::ScriptedInteractions boxes;
  HWND viewer = nullptr;
  firstFrame->on_address_book = [&](CRecipientList&, CRecipientList&, CRecipientList&) {
    // The frame's viewer is up (titled as the composer frame titles it) while the user turns to
    // the second composer.
    viewer = ::CreateWindowExA(0, "STATIC", "Select numbers - MedioraOutlook", WS_OVERLAPPED, 0, 0,
                               100, 100, nullptr, nullptr, nullptr, nullptr);
    click_to(second);
  };
  click_to(first);
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(1, std::count(firstFrame->calls.begin(), firstFrame->calls.end(),
                          std::string("ShowAddressBook 16")));
  for (const std::string& call : secondFrame->calls)
    EXPECT_EQ(call.find("ShowAddressBook"), std::string::npos) << call;
  ASSERT_EQ(1u, boxes.Boxes().size());
  EXPECT_EQ(viewer, boxes.Boxes()[0].owner);
  EXPECT_EQ("MedioraOutlook", boxes.Boxes()[0].caption);
  EXPECT_EQ(0u, boxes.Boxes()[0].text.find("You can only have one addressbook viewer open"));
  // The box as the user sees it.
  HWND box = platform::ShowMessageBoxForRender(boxes.Boxes()[0]);
  ASSERT_NE(box, nullptr);
  ::ShowWindow(box, SW_SHOWNORMAL);
  Pump();
  EXPECT_TRUE(platform::RenderDecoratedToPng(
      box, platform::testing::ScopedSandbox::ArtefactPath("sms_one_viewer_box.png")));
  ::DestroyWindow(box);
  ::DestroyWindow(viewer);
  secondFrame->DestroyWindow();
}

// The options window changes what the address book shows: while it is open the To button only
// brings it up; the Address Book command does not look for it.
TEST_F(SmsFormTest, AnOpenOptionsWindowComesBeforeTheAddressBook) {
  KrSettings::SetPreferredAB(2);
  AddressBookDouble book;
  CSMSForm* view = Open();
  ASSERT_NE(view, nullptr);
  frame_->address_book = &book;
  HWND options = ::CreateWindowExA(0, "STATIC", "Options", WS_OVERLAPPED, 0, 0, 100, 100, nullptr,
                                   nullptr, nullptr, nullptr);
  ASSERT_NE(options, nullptr);
  view->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SMS_TO_BUTTON, BN_CLICKED),
                    LPARAM(::GetDlgItem(view->m_hWnd, IDC_SMS_TO_BUTTON)));
  EXPECT_TRUE(book.shown_with.empty());
  EXPECT_TRUE(::IsWindowVisible(options));
  view->SendMessage(WM_COMMAND, ID_FRAME_ADDRESS_BOOK);
  EXPECT_EQ(std::vector<std::string>{"0"}, book.shown_with);
  ::DestroyWindow(options);
  view->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SMS_TO_BUTTON, BN_CLICKED),
                    LPARAM(::GetDlgItem(view->m_hWnd, IDC_SMS_TO_BUTTON)));
  EXPECT_EQ((std::vector<std::string>{"0", "16"}), book.shown_with);
  frame_->DestroyWindow();
  frame_ = nullptr;
}

// Commands 9001 to 9010 pick a template: an empty body takes it at once, a written one only after
// Yes; a command past the last template does nothing.
TEST_F(SmsFormTest, TemplatesReplaceTheBody) {
  CTemplateStore store;
  ASSERT_FALSE(store.GetTemplatePath().empty());
  for (const char* text : {"one", "two", "three", "four"})
    ASSERT_TRUE(store.AddEntry(CTemplateEntry{store.GetNextId(), text, text}));
  ASSERT_TRUE(store.Save(CTemplateStore::kTemplates));
  struct Case {
    UINT command;
    const char* body;
    int answer;  // 0: no question expected
    const char* want;
  } cases[] = {
      {9002, "", 0, "two"},
      {9005, "", 0, ""},
      {9001, "mine", IDNO, "mine"},
      {9004, "mine", IDYES, "four"},
  };
  CSMSForm* view = Open();
  ASSERT_NE(view, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ::SetWindowTextA(::GetDlgItem(view->m_hWnd, IDC_SMS_BODY), c.body);
    platform::ScriptedInteractions boxes;
    if (c.answer != 0) boxes.AnswerNextBox(c.answer);
    view->SendMessage(WM_COMMAND, c.command);
    EXPECT_EQ(c.answer != 0 ? 1u : 0u, boxes.Boxes().size());
    EXPECT_EQ(c.want, Field(IDC_SMS_BODY));
  }
  EXPECT_EQ(1, view->IsModified());
}

// A new message from the mobile number gets the mobile signature; an unreadable signature file
// (anyone may edit it) leaves the body empty.
TEST_F(SmsFormTest, ANewMessageGetsTheSignatureOfItsOriginator) {
  KrSettings::SetAccDefOriginator(0);
  KrSettings::SetR2MSignature(1);
  struct Case {
    const char* name;
    bool readable;
    const char* want;
  } cases[] = {
      {"readable file", true, "\r\nRegards"},
      {"unreadable file", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTemplateStore store;
    ASSERT_FALSE(store.GetSignaturePath().empty());
    if (c.readable) {
      ASSERT_TRUE(store.AddEntry(CTemplateEntry{1, "Mine", "Regards"}));
      ASSERT_TRUE(store.Save(CTemplateStore::kSignatures));
    } else {
      platform::testing::WriteFile(store.GetSignaturePath(), "<Signatures><Sig");
    }
    CSMSForm* view = Open();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(c.want, Field(IDC_SMS_BODY));
    EXPECT_EQ(0, view->IsModified());
    frame_->DestroyWindow();
    frame_ = nullptr;
  }
}

}  // namespace
