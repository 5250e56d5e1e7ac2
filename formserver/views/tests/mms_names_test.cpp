// The MMS view's name checking and submission checks in the test frame: what each typed entry
// becomes, what the item's recipient table and the MM7 request get, and which boxes the user sees.
#include <cmath>
#include <filesystem>

#include "formserver/views/tests/MmsFormFixture.h"
#include "platform/controls/decorated_render.h"
#include "platform/controls/message_box.h"

namespace {

using composer_test::AddressBookDouble;
using composer_test::DialogDoubles;
using platform::testing::UiDriver;
using namespace mms_fixture;

using composer_test::Contact;
using composer_test::Describe;
using composer_test::Xml;

// The fixture stands a scripted address book and a scripted name dialog in for the real ones. A
// test sets their answers beforehand, and afterwards reads from their records how often each was
// consulted, which is how it tells a silent result from one that asked the user.
class MmsNamesTest : public MmsFormTest {
 protected:
  void SetUp() override {
    MmsFormTest::SetUp();
    SetRegText("MsisdnOriginator", "");
  }
  // The book is attached to the frame that Open created, so a test that destroys its frame must
  // come through here again to get the double back. The frame holds a plain pointer to the
  // fixture's own member.
  CMMSForm* OpenWithBook() {
    CMMSForm* view = Open();
    frame_->address_book = &book_;
    return view;
  }
  // Replaces the whole text of the field. The text becomes recipients when the test goes on to
  // call OnCheckName or OnPreSubmit.
  void SetField(int id, const std::string& text) { ::SetWindowTextA(Field(id), text.c_str()); }
  // The handle is looked up on each call, because tests that run a table destroy the view and open
  // a new one for each row.
  HWND Field(int id) { return ::GetDlgItem(View()->m_hWnd, id); }
  // The field's entries as the user reads them (the field ends each entry with "; ").
  std::string Shown(int id) {
    std::string text = FieldText(id);
    // Only the final separator goes: "Bert; Nina; " becomes "Bert; Nina". The length test comes
    // first because size() - 2 would wrap around for a shorter text.
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "; ") == 0)
      text.resize(text.size() - 2);
    return text;
  }
  // A page with text, so that the content check passes.
  void AddContent() { View()->GetSlides().GetSlide(0).SetText("hello", "text0.txt"); }

  // hits maps a typed name to the XML answer, asked records the lookups and shown_with the calls
  // that open the viewer. A name that hits lacks ends up as unknown.
  AddressBookDouble book_;
  // check_names supplies the dialog's answer, with null for Cancel; a test that leaves it unset
  // gets the cancelled outcome. shown grows by one for each dialog.
  DialogDoubles dialogs_;
};

// Blanks, hyphens and letters drop out and a leading plus stays. A second plus is dropped and the
// digits on both sides join, but digits before a bracketed number do not carry over: "12(+34"
// gives "+34". Text without digits gives an empty string.
TEST(MmsExtractNumber, DiallingCharactersTable) {
  const struct {
    const char* text;
    const char* number;
  } cases[] = {
      {"070 123 45 67", "0701234567"},
      {"Anna (+46 70-111 22 33)", "+46701112233"},
      {"+46+70", "+4670"},
      {"12(+34", "+34"},
      {"no digits", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.number, CMMSForm::ExtractNumber(c.text)) << c.text;
}

TEST_F(MmsNamesTest, EachEntryBecomesWhatTheRulesSay) {
  struct Case {
    const char* name;
    // In the rows below 1 is Outlook's book and 2 the component's own viewer. The choice decides
    // whether a doubtful name in To is dropped silently or put to the user.
    DWORD preferred;
    // The two strings used differ in digits two to seven. With those at 0, a contact whose single
    // number has type 1 counts as having no usable number.
    const char* valid_numbers;
    int field;
    const char* typed;
    bool dialog_picks;  // the dialog answers OK with the first candidate or the typed name
    const char* want_field;
    // The form is name=number, then t1 for To or t2 for Cc, then the state flags. An empty number
    // after the equals sign means that nothing was selected.
    const char* want_list;
    // Counted over both checks of a row, so a dialog that came back on the second check would fail
    // the row.
    int want_dialogs;
  };
  // A typed number is converted for the list while the field keeps the user's spelling: "070 123
  // 45 67" loses its blanks and its leading 0 becomes +46, giving +46701234567. A number from the
  // address book stays in the list as the book has it, 0701234567.
  const Case cases[] = {
      {"local number with blanks", 1, "11111110000000000000", IDC_MMS_TO, "070 123 45 67", false,
       "070 123 45 67", "070 123 45 67=+46701234567 t1 oneoff", 0},
      {"name and number in To", 1, "11111110000000000000", IDC_MMS_TO, "Anna (+46 70 111 22 33)",
       false, "Anna (+46 70 111 22 33)", "Anna (+46 70 111 22 33)=+46701112233 t1 oneoff", 0},
      {"one contact, one usable number", 2, "11111110000000000000", IDC_MMS_TO, "Bert", false,
       "Bert (0701234567)", "Bert=0701234567 t1", 0},
      {"car phone only, own viewer: asked", 2, "11111110000000000000", IDC_MMS_TO, "Carl", false,
       "Carl", "Carl= t1 unresolved", 1},
      {"car phone only, Outlook's book: own type", 1, "11111110000000000000", IDC_MMS_TO, "Carl",
       false, "Carl (0702222222)", "Carl=0702222222 t1", 0},
      {"no valid type, own viewer: asked", 2, "10000000000000000000", IDC_MMS_TO, "Bert", false,
       "Bert", "Bert= t1 unresolved", 1},
      {"no valid type, Outlook's book, type 0", 1, "10000000000000000000", IDC_MMS_TO, "Mona",
       false, "Mona", "Mona= t1", 0},
      {"unknown in To with Outlook's book: dropped", 1, "11111110000000000000", IDC_MMS_TO,
       "Nobody", false, "", "", 0},
      {"unknown in Cc with Outlook's book: asked", 1, "11111110000000000000", IDC_MMS_CC, "Nobody",
       false, "Nobody", "Nobody= t2 unresolved", 1},
      {"several matches, Outlook's book: dropped", 1, "11111110000000000000", IDC_MMS_TO, "Twin",
       true, "", "", 0},
      {"several matches, own viewer: the pick", 2, "11111110000000000000", IDC_MMS_TO, "Twin", true,
       "Twin A (0703333333)", "Twin A=0703333333 t1", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KrSettings::SetPreferredAB(c.preferred);
    // Twin's answer holds two contacts in one reply, which makes the name ambiguous. Carl's one
    // number has type 2: Outlook's book accepts it as his own type, while the own viewer asks.
    // "Nobody" has no entry, so it is unknown.
    book_.hits = {
        {"Bert", Xml({Contact("Bert", {{1, "0701234567"}})})},
        {"Carl", Xml({Contact("Carl", {{2, "0702222222"}}, 2)})},
        {"Mona", Xml({Contact("Mona", {{1, "0704444444"}})})},
        {"Twin", Xml({Contact("Twin A", {{1, "0703333333"}}), Contact("Twin B", {{1, "07055"}})})},
    };
    dialogs_.shown.clear();
    // The callback refers to the current row, so it is set anew in each round. It returns a new
    // copy of the first candidate and not a pointer into the candidate list.
    dialogs_.check_names = [&c](const std::string&, CRecipientList& candidates) -> CRecipient* {
      if (!c.dialog_picks || candidates.GetCount() == 0) return nullptr;
      auto* picked = new CRecipient(candidates.GetRecipient(0));
      picked->SetResolved(TRUE);
      // The selected number is what the field later shows in brackets, here "Twin A (0703333333)".
      picked->SetSelectedNumber(picked->GetNumber(1));
      return picked;
    };
    CMMSForm* view = OpenWithBook();
    ASSERT_NE(view, nullptr);
    // Set after opening and before the check, since each round has a new view.
    view->m_strValidNumbers = c.valid_numbers;
    // The command toggles the Cc row: here it shows the row, and the same command after the checks
    // hides it again.
    if (c.field == IDC_MMS_CC) frame_->SendMessage(WM_COMMAND, ID_MMS_VIEW_CC);
    SetField(c.field, c.typed);
    view->OnCheckName();
    EXPECT_EQ(c.want_field, Shown(c.field));
    CRecipientList& list = c.field == IDC_MMS_CC ? doc_.GetCcList() : doc_.GetToList();
    EXPECT_EQ(c.want_list, Describe(list));
    EXPECT_EQ(c.want_dialogs, static_cast<int>(dialogs_.shown.size()));
    // A second check of what the first one wrote changes nothing and asks nobody.
    const size_t asked = book_.asked.size();
    view->OnCheckName();
    EXPECT_EQ(c.want_field, Shown(c.field));
    EXPECT_EQ(c.want_list, Describe(list));
    EXPECT_EQ(asked, book_.asked.size());
    EXPECT_EQ(c.want_dialogs, static_cast<int>(dialogs_.shown.size()));
    if (c.field == IDC_MMS_CC) frame_->SendMessage(WM_COMMAND, ID_MMS_VIEW_CC);
    // The document belongs to the fixture and outlives the view. Without emptying its lists, the
    // next row would find recipients left by this one and its expected list would not match.
    frame_->DestroyWindow();
    frame_ = nullptr;
    doc_.GetToList().RemoveAll();
    doc_.GetCcList().RemoveAll();
  }
}

// A Cc contact without a number, picked in the dialog, shows as its name and is found again by
// that name: the dialog does not come back on every later check.
TEST_F(MmsNamesTest, ACcContactWithoutNumberIsFoundAgainWithoutTheDialog) {
  KrSettings::SetPreferredAB(2);
  book_.hits = {{"Nina", Xml({Contact("Nina", {})})}};
  // Nina has no number, so none is selected and her text stays "Nina" without brackets. That text
  // is what the list must find her by.
  dialogs_.check_names = [](const std::string&, CRecipientList& candidates) {
    auto* picked = new CRecipient(candidates.GetRecipient(0));
    picked->SetResolved(TRUE);
    return picked;
  };
  CMMSForm* view = OpenWithBook();
  frame_->SendMessage(WM_COMMAND, ID_MMS_VIEW_CC);
  SetField(IDC_MMS_CC, "Nina");
  view->OnCheckName();
  EXPECT_EQ("Nina", Shown(IDC_MMS_CC));
  EXPECT_EQ(1u, dialogs_.shown.size());
  // The later checks find the entry in the Cc list itself, so neither the dialog nor the address
  // book is consulted again and both counts stay at 1.
  view->OnCheckName();
  view->OnCheckName();
  EXPECT_EQ("Nina", Shown(IDC_MMS_CC));
  EXPECT_EQ(1u, dialogs_.shown.size());
  EXPECT_EQ(1u, book_.asked.size());
}

TEST_F(MmsNamesTest, AnUnreadableAddressBookAnswerIsNoMatch) {
  KrSettings::SetPreferredAB(1);
  // One answer is XML that breaks off after its header, the other a single zero byte. The byte
  // needs the length constructor, because the literal "\0" would convert to an empty string.
  book_.hits = {{"Olle", "<envelope><header itemcount=\"1\">"}, {"Per", std::string(1, '\0')}};
  CMMSForm* view = OpenWithBook();
  SetField(IDC_MMS_TO, "Olle; Per; 0701234567");
  view->OnCheckName();
  EXPECT_EQ("0701234567", Shown(IDC_MMS_TO)) << "no match in To with Outlook's book: dropped";
  EXPECT_EQ(1, TraceCount("Unreadable address-book answer for: Olle"));
}

// A contact number with letters is no number: the contact counts as without a valid number.
TEST_F(MmsNamesTest, ANumberWithLettersIsNotUsable) {
  KrSettings::SetPreferredAB(1);
  // The third character is the letter O and not a zero. Removing it silently would yield a
  // different number, so the whole number has to be refused.
  book_.hits = {{"Rut", Xml({Contact("Rut", {{1, "07O1234567"}}, 1)})}};
  CMMSForm* view = OpenWithBook();
  SetField(IDC_MMS_TO, "Rut");
  view->OnCheckName();
  std::string numbers, texts, names;
  int invalid = 0, valid = 0;
  // The return value counts the recipient even though its number is unusable. It is then reported
  // through the invalid count and leaves the number string empty.
  EXPECT_EQ(1, view->GetRecipientList(numbers, texts, names, invalid, valid));
  EXPECT_EQ(1, invalid);
  EXPECT_EQ(0, valid);
  EXPECT_EQ("", numbers);
}

// A hidden row sends nothing: hiding it empties its list as well as its text.
TEST_F(MmsNamesTest, AHiddenCcRowGetsNoNumberAndNoRow) {
  KrSettings::SetPreferredAB(2);
  book_.hits = {{"Bert", Xml({Contact("Bert", {{1, "0701234567"}})})}};
  CMMSForm* view = OpenWithBook();
  AddContent();
  frame_->SendMessage(WM_COMMAND, ID_MMS_VIEW_CC);
  SetField(IDC_MMS_TO, "0707777777");
  SetField(IDC_MMS_CC, "Bert");
  view->OnCheckName();
  // Makes sure that Bert had really been resolved into Cc, so that the empty list after the second
  // toggle comes from hiding the row.
  ASSERT_EQ(1, doc_.GetCcList().GetCount());
  frame_->SendMessage(WM_COMMAND, ID_MMS_VIEW_CC);
  EXPECT_EQ(0, doc_.GetCcList().GetCount());
  UiDriver driver;
  ASSERT_EQ(1, view->OnPreSubmit());
  EXPECT_TRUE(driver.Boxes().empty());
  EXPECT_EQ("", view->GetSlides().GetRecipients(MmsSlideList::kCc));
  // The request gets the converted number with a closing semicolon, while the row written to the
  // item keeps the number as typed, after the list's 1 for To.
  EXPECT_EQ("+46707777777;", view->GetSlides().GetRecipients(MmsSlideList::kTo));
  ASSERT_EQ(1u, form_.written_rows.size());
  EXPECT_EQ(std::vector<std::string>{"1 0707777777"}, form_.written_rows[0]);
}

// A cancelled name is kept as typed and unresolved: it gets no row, and the user is asked
// whether to send to the others.
TEST_F(MmsNamesTest, ACancelledNameGetsNoRowAndRaisesTheQuestion) {
  KrSettings::SetPreferredAB(2);
  CMMSForm* view = OpenWithBook();
  AddContent();
  // OnCheckName is not called here: OnPreSubmit checks the names itself before it judges the
  // recipients.
  SetField(IDC_MMS_TO, "Ghost; 0707777777");
  UiDriver driver;
  // The answer is queued beforehand because the box comes up inside OnPreSubmit, which does not
  // return until it has one.
  driver.AnswerNextBox(IDYES);
  ASSERT_EQ(1, view->OnPreSubmit());
  EXPECT_EQ("Ghost; 0707777777", Shown(IDC_MMS_TO));
  EXPECT_EQ("Ghost= t1 unresolved | 0707777777=+46707777777 t1 oneoff", Describe(doc_.GetToList()));
  ASSERT_EQ(1u, form_.written_rows.size());
  EXPECT_EQ(std::vector<std::string>{"1 0707777777"}, form_.written_rows[0]);
  ASSERT_EQ(1u, driver.Boxes().size());
  EXPECT_EQ(
      "Not all recipients have a valid mobile number. Do you want to send this message anyway?",
      driver.Boxes()[0].text);
}

// Each row expects at most one box, since the first check that refuses ends the submission. The
// "too large" row has no recipients at all and still gets only the size box, which shows that size
// is tested before recipients.
TEST_F(MmsNamesTest, SubmissionChecksInTheirOrder) {
  struct Case {
    const char* name;
    std::function<void(CMMSForm*, CKrDoc&)> setup;
    std::vector<int> answers;
    int want;
    const char* want_box;  // the start of the one box shown; null for none
  };
  // Builds a distribution list whose members have numbers such as 0701000000 and 0701000001, or
  // none. In RecipientData the first value is the name and the fourth the number. One digit is
  // appended for each member, so the numbers keep their ten digits for up to ten members.
  auto team = [](int members, bool numbers) {
    auto* list = new CRecipient(RecipientData{"Team", "", "", "", "", "", ""});
    list->SetDisplayType(1);
    for (int i = 0; i < members; ++i)
      list->AddDLMember(new CRecipient(RecipientData{"M" + std::to_string(i), "", "",
                                                     numbers ? "070100000" + std::to_string(i) : "",
                                                     "", "", ""}));
    return list;
  };
  // Puts the recipient in the list and its display text in the field. Both are needed, because the
  // name check matches the field's entries against the list by that text. Two calls give for
  // example "Team; Ghost".
  auto put = [](CMMSForm* view, CKrDoc& doc, CRecipient* r) {
    doc.GetToList().AddRecipient(r, FALSE, "", 1);
    CString text;
    view->m_edTo.GetWindowText(text);
    std::string all = text.GetString();
    if (!all.empty()) all += "; ";
    all += doc.GetToList().GetDisplayText(*r);
    view->m_edTo.SetWindowText(all.c_str());
  };
  const auto content = [](CMMSForm* view) {
    view->GetSlides().GetSlide(0).SetText("hello", "text0.txt");
  };
  const Case cases[] = {
      {"too large",
       [&](CMMSForm* v, CKrDoc&) {
         // The text must be in place first, as it counts towards the estimate. An estimate of 1500
         // would round up to 2 KB, so a limit of 1 refuses the message and, in the next row, a
         // limit of 2 lets it through.
         content(v);
         v->m_nMaxMessageSizeKb =
             static_cast<int>(std::ceil(v->GetSlides().GetEstimatedSize() / 1024)) - 1;
       },
       {},
       0,
       "The contents of this message are too large."},
      {"at the limit",
       [&](CMMSForm* v, CKrDoc& d) {
         content(v);
         v->m_nMaxMessageSizeKb =
             static_cast<int>(std::ceil(v->GetSlides().GetEstimatedSize() / 1024));
         put(v, d, Contact("Bert", {}));
         // Selecting a number changes the display text from "Bert" to "Bert (0701234567)", so the
         // field is rewritten to keep matching the list.
         d.GetToList().GetRecipient(0)->SetSelectedNumber("0701234567");
         v->m_edTo.SetWindowText("Bert (0701234567)");
       },
       {},
       1,
       nullptr},
      {"nothing to send",
       [&](CMMSForm* v, CKrDoc& d) { put(v, d, team(1, true)); },
       {},
       0,
       "Please add message content."},
      {"subject only",
       [&](CMMSForm* v, CKrDoc& d) {
         // A subject is enough to pass the content check, even with an empty page.
         v->m_edSubject.SetWindowText("Subject");
         put(v, d, team(2, true));
       },
       {},
       1,
       nullptr},
      {"list without numbers",
       [&](CMMSForm* v, CKrDoc& d) {
         content(v);
         // The list itself is a known recipient, but none of its three members has a number, so
         // nobody can be reached.
         put(v, d, team(3, false));
       },
       {},
       0,
       "Please specify at least one valid recipient."},
      {"one unresolved, No",
       [&](CMMSForm* v, CKrDoc& d) {
         content(v);
         put(v, d, team(1, true));
         auto* kept = new CRecipient(RecipientData{"Ghost", "", "", "", "", "", ""});
         // Puts the entry in the state that a cancelled name dialog leaves behind. The team member
         // keeps one valid recipient in the message, so the user is asked instead of refused.
         kept->SetUnresolved(TRUE);
         put(v, d, kept);
       },
       {IDNO},
       0,
       "Not all recipients have a valid mobile number."},
      {"one unresolved, alert off",
       [&](CMMSForm* v, CKrDoc& d) {
         // The first value switches the question off. The message then goes to the valid
         // recipients without a box.
         SetRegText("AlertListbox", "0,1,1,1,1,1");
         content(v);
         put(v, d, team(1, true));
         auto* kept = new CRecipient(RecipientData{"Ghost", "", "", "", "", "", ""});
         kept->SetUnresolved(TRUE);
         put(v, d, kept);
       },
       {},
       1,
       nullptr},
      {"six over a limit of five",
       [&](CMMSForm* v, CKrDoc& d) {
         SetRegDword("TotalMMSRecipientLimit", 5);
         content(v);
         // The limit counts the members and not the list: To holds one entry, but six recipients.
         put(v, d, team(6, true));
       },
       {},
       0,
       "This message cannot be sent because the total number of recipients"},
      {"five at a limit of five",
       [&](CMMSForm* v, CKrDoc& d) {
         SetRegDword("TotalMMSRecipientLimit", 5);
         content(v);
         // The limit is inclusive, so exactly five pass.
         put(v, d, team(5, true));
       },
       {},
       1,
       nullptr},
      {"no template: silent",
       [&](CMMSForm* v, CKrDoc& d) {
         content(v);
         put(v, d, team(1, true));
         // Replaces the template of the opened view by a path that does not exist. Submission is
         // refused without telling the user.
         v->m_Mm7.LoadTemplate(sandbox_.Path("missing.mm7"));
       },
       {},
       0,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both settings are reset before each row's setup, because some rows change them. A recipient
    // limit of 0 means no limit.
    SetRegText("AlertListbox", "1,1,1,1,1,1");
    SetRegDword("TotalMMSRecipientLimit", 0);
    CMMSForm* view = OpenWithBook();
    ASSERT_NE(view, nullptr);
    c.setup(view, doc_);
    // Created after the setup, so that it sees the boxes of the submission alone.
    UiDriver driver;
    for (int answer : c.answers) driver.AnswerNextBox(answer);
    EXPECT_EQ(c.want, view->OnPreSubmit());
    const auto boxes = driver.Boxes();
    if (c.want_box == nullptr) {
      EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text);
    } else {
      ASSERT_EQ(1u, boxes.size());
      EXPECT_EQ(0u, boxes[0].text.find(c.want_box)) << boxes[0].text;
    }
    std::string request;
    // An encoded request exists exactly when the submission was let through; a refused one must
    // not leave a request behind.
    EXPECT_EQ(c.want == 1, view->GetEncodedMessage(request) > 0);
    frame_->DestroyWindow();
    frame_ = nullptr;
    doc_.GetToList().RemoveAll();
  }
}

// Without the country data ("codes.cfg" gone) no typed number converts: the entries of To stay
// as typed, one box captioned with the product's name says why (once for the view, however often
// the names are checked), and Send is refused.
TEST_F(MmsNamesTest, TypedNumbersSurviveMissingCountryData) {
  // Removed before the view opens, so that the view never has the country data to work with.
  std::filesystem::remove(sandbox_.Path("install/codes.cfg"));
  CMMSForm* view = OpenWithBook();
  ASSERT_NE(view, nullptr);
  AddContent();
  // One local number, one already in international form and one behind a name. Even the one with
  // +46 needs the country data and stays unresolved without it.
  const std::string typed = "070 123 45 67; +46 70 222 33 44; Anna (070-111 22 33)";
  SetField(IDC_MMS_TO, typed);
  UiDriver driver;
  view->OnCheckName();
  EXPECT_EQ(typed, Shown(IDC_MMS_TO));
  EXPECT_EQ(
      "070 123 45 67= t1 unresolved | +46 70 222 33 44= t1 unresolved | Anna (070-111 22 33)= t1 "
      "unresolved",
      Describe(doc_.GetToList()));
  EXPECT_EQ(0, view->OnPreSubmit());
  EXPECT_EQ(typed, Shown(IDC_MMS_TO));
  const auto boxes = driver.Boxes();
  // The first box comes from the name check, the second from the submission. OnPreSubmit checks
  // the names again but does not repeat the country data box.
  ASSERT_EQ(2u, boxes.size());
  EXPECT_EQ("MedioraOutlook", boxes[0].caption);
  EXPECT_EQ(0u, boxes[0].text.find("The country data of MedioraOutlook is missing or damaged"))
      << boxes[0].text;
  EXPECT_EQ("Please specify at least one valid recipient.", boxes[1].text);
  // Builds a window from the recorded box so that its look can be saved as a picture.
  HWND box = platform::ShowMessageBoxForRender(boxes[0]);
  ASSERT_NE(box, nullptr);
  ::ShowWindow(box, SW_SHOWNORMAL);
  // Lets the window process its paint messages before it is captured.
  Pump();
  EXPECT_TRUE(platform::RenderDecoratedToPng(
      box, platform::testing::ScopedSandbox::ArtefactPath("mms_country_data_box.png")));
  ::DestroyWindow(box);
}

TEST_F(MmsNamesTest, TheSizeBoxNamesTheLimit) {
  CMMSForm* view = OpenWithBook();
  AddContent();
  // A size limit of 0 is a real limit that any content exceeds, unlike the recipient limit, where
  // 0 switches the check off.
  view->m_nMaxMessageSizeKb = 0;
  UiDriver driver;
  EXPECT_EQ(0, view->OnPreSubmit());
  ASSERT_EQ(1u, driver.Boxes().size());
  EXPECT_EQ("The contents of this message are too large.\nMaximum size is 0 KB",
            driver.Boxes()[0].text);
}

TEST_F(MmsNamesTest, RecipientListTextsNumbersAndNamesStayAligned) {
  CMMSForm* view = OpenWithBook();
  // The preset values show that a call with three empty lists returns -1 and leaves its output
  // arguments as they were.
  std::string numbers = "kept", texts = "kept", names = "kept";
  int invalid = 7, valid = 7;
  EXPECT_EQ(-1, view->GetRecipientList(numbers, texts, names, invalid, valid));
  EXPECT_EQ("kept", numbers);
  EXPECT_EQ(7, invalid);

  // The three recipients go to To, Cc and Bcc, to show that one call walks all three lists in that
  // order.
  auto* one_off = new CRecipient(RecipientData{"070 111 11 11", "", "", "0701111111", "", "", ""});
  one_off->SetOneOff();
  doc_.GetToList().AddRecipient(one_off, FALSE, "", 1);
  doc_.GetCcList().AddRecipient(
      new CRecipient(RecipientData{"Bert", "", "", "070-2222222", "", "", ""}), FALSE, "", 2);
  doc_.GetBccList().AddRecipient(new CRecipient(RecipientData{"Ghost", "", "", "", "", "", ""}),
                                 FALSE, "", 3);
  EXPECT_EQ(3, view->GetRecipientList(numbers, texts, names, invalid, valid));
  // Ghost has no number and is left out of all three strings, so the same position means the same
  // person in each. Bert's 070-2222222 loses the hyphen and becomes +46702222222 here, but keeps
  // its stored form in the texts.
  EXPECT_EQ("+46701111111;+46702222222", numbers);
  EXPECT_EQ("070 111 11 11;Bert (070-2222222)", texts);
  EXPECT_EQ("070 111 11 11;Bert", names);
  EXPECT_EQ(1, invalid);
  // The valid count is 1 although two numbers were written, so it must not be taken for the length
  // of the number string.
  EXPECT_EQ(1, valid);
}

TEST_F(MmsNamesTest, TheTotalLabelCountsReachableRecipients) {
  CMMSForm* view = OpenWithBook();
  auto* list = new CRecipient(RecipientData{"Team", "", "", "", "", "", ""});
  list->SetDisplayType(1);
  list->AddDLMember(new CRecipient(RecipientData{"A", "", "", "0701000001", "", "", ""}));
  list->AddDLMember(new CRecipient(RecipientData{"B", "", "", "", "", "", ""}));
  doc_.GetToList().AddRecipient(list, FALSE, "", 1);
  doc_.GetToList().AddRecipient(
      new CRecipient(RecipientData{"Bert", "", "", "0702222222", "", "", ""}), FALSE, "", 1);
  doc_.GetToList().AddRecipient(new CRecipient(RecipientData{"Ghost", "", "", "", "", "", ""}),
                                FALSE, "", 1);
  // The lists were filled directly in the document, so the label has to be refreshed by hand. Team
  // adds 1 for A and nothing for B, Bert adds 1 and Ghost nothing, which makes 2.
  view->UpdateTotalLabel();
  EXPECT_EQ("2 MMS", FieldText(IDC_MMS_TOTAL));
}

// The field asks whether an entry it completed is valid: a typed number is made a recipient of the
// field's own list; a known entry needs a number that converts; anything else is refused.
TEST_F(MmsNamesTest, ValidationAnswersForEachKindOfEntry) {
  CMMSForm* view = OpenWithBook();
  // Validation is switched on for this view before any entry is sent to it.
  view->m_bValidateEntries = 1;
  auto* team = new CRecipient(RecipientData{"Team", "", "", "", "", "", ""});
  team->SetDisplayType(1);
  team->AddDLMember(new CRecipient(RecipientData{"A", "", "", "", "", "", ""}));
  doc_.GetCcList().AddRecipient(team, FALSE, "", 2);
  doc_.GetToList().AddRecipient(
      new CRecipient(RecipientData{"Bert", "", "", "0702222222", "", "", ""}), FALSE, "", 1);
  doc_.GetToList().AddRecipient(
      new CRecipient(RecipientData{"Rut", "", "", "07O2222222", "", "", ""}), FALSE, "", 1);
  const struct {
    int field;
    const char* text;
    LRESULT want;
    // To starts with Bert and Rut. The first row adds the typed number and makes it 3, and the
    // later rows must leave it there, so the order of the rows matters.
    int want_to_count;
  } cases[] = {
      {IDC_MMS_TO, "0701234567", 1, 3},         // a typed number joins the list
      {IDC_MMS_TO, "Bert (0702222222)", 1, 3},  // known, its number converts
      {IDC_MMS_TO, "Rut (07O2222222)", 0, 3},   // known, a number with letters
      {IDC_MMS_TO, "Somebody", 0, 3},           // unknown name
      {IDC_MMS_CC, "Team", 0, 3},               // a list whose members have no number
      {1234, "0701234567", 0, 3},               // not a recipient field
  };
  for (const auto& c : cases) {
    // The message carries the field's id and a pointer to the entry's text, and its result is the
    // verdict: 1 for valid, 0 for refused.
    EXPECT_EQ(c.want,
              view->SendMessage(WM_RECIPIENT_VALIDATE, c.field, reinterpret_cast<LPARAM>(c.text)))
        << c.text;
    EXPECT_EQ(c.want_to_count, doc_.GetToList().GetCount()) << c.text;
  }
  // The new recipient is at the end of the list, so only the tail is compared. Unlike a number
  // resolved by OnCheckName, it carries no oneoff flag.
  EXPECT_EQ("0701234567=+46701234567 t1",
            Describe(doc_.GetToList()).substr(Describe(doc_.GetToList()).rfind("0701234567=")));
  EXPECT_EQ(1, TraceCount("Resolved as manually written number"));
  // Deleting the entry's keyword forgets its recipient.
  EXPECT_EQ(1, view->SendMessage(WM_RECIPIENT_DELKEYWORD, IDC_MMS_TO,
                                 reinterpret_cast<LPARAM>("Bert (0702222222)")));
  EXPECT_EQ(nullptr, doc_.GetToList().FindRecipient("Bert (0702222222)"));
}

// Only one address-book viewer at a time: a second is refused with a box.
TEST_F(MmsNamesTest, ASecondAddressBookViewerIsRefused) {
  KrSettings::SetPreferredAB(2);
  CMMSForm* view = OpenWithBook();
  // The viewer as the address book titles it.
  HWND viewer = ::CreateWindowExA(0, "STATIC", "Select numbers - MedioraOutlook", WS_OVERLAPPED, 0,
                                  0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(viewer, nullptr);
  UiDriver driver;
  view->SendMessage(WM_COMMAND, ID_MMS_ADDRESS_BOOK);
  ASSERT_EQ(1u, driver.Boxes().size());
  EXPECT_EQ("MedioraOutlook", driver.Boxes()[0].caption);
  EXPECT_EQ(0u, driver.Boxes()[0].text.find("You can only have one addressbook viewer open"));
  // The refusal comes before the address book is called, not after it has shown a second viewer.
  EXPECT_TRUE(book_.shown_with.empty());
  ::DestroyWindow(viewer);
}

// With the component's viewer the three lists travel as XML and come back as the user left them;
// the fields show each recipient by the text its list finds it by.
TEST_F(MmsNamesTest, TheComponentsViewerReplacesTheLists) {
  KrSettings::SetPreferredAB(2);
  CMMSForm* view = OpenWithBook();
  book_.show_result = S_OK;
  auto* bert = Contact("Bert", {{1, "0702222222"}}, 1);
  // With a selected number Bert shows as "Bert (0702222222)", while Nina, who has none, shows by
  // name alone.
  bert->SetSelectedNumber("0702222222");
  book_.show_to = Xml({bert, Contact("Nina", {})});
  view->SendMessage(WM_COMMAND, ID_MMS_ADDRESS_BOOK);
  ASSERT_EQ(std::vector<std::string>{"0"}, book_.shown_with);
  EXPECT_EQ("Bert (0702222222); Nina", Shown(IDC_MMS_TO));
  EXPECT_EQ(0, doc_.GetCcList().GetCount());
  // A check after the viewer must accept the texts it wrote. If a field text differed from the one
  // the list searches by, the name would go to the address book again.
  view->OnCheckName();
  EXPECT_EQ("Bert (0702222222); Nina", Shown(IDC_MMS_TO));
  EXPECT_TRUE(book_.asked.empty()) << "both are found again without the address book";
}

}  // namespace
