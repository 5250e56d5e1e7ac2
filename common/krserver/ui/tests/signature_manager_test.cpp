// The signature and template manager and its editor, driven as a user would: what each mode
// shows, what reaches the file (only at OK), and the row Edit and Remove act on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/krserver/resources/resource.h"
#include "common/krserver/ui/CSignatureManager.h"
#include "common/shared/branding/BrandingPictures.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/templates/CTemplateStore.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/controls/edit.h"
#include "platform/controls/list_view.h"
#include "platform/controls/message_box.h"
#include "platform/framework/afx_app.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/ui_driver.h"
#include "platform/window/input.h"
#include "platform/window/window.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ScopedSandbox;
using platform::testing::UiDriver;
using platform::testing::UiWindow;

// The same value serves as the dialog's mode and as the store's kind, so the tests pass one
// constant to both Run and the helpers that read or write the file.
constexpr int kSignatures = CSignatureManager::kSignatureMode;
constexpr int kTemplates = CSignatureManager::kTemplateMode;

// Loads through a new store, so the result is what stands in the file and never what an open
// dialog holds in memory. The loop counts up from 0 and ends at the first index for which GetEntry
// returns false; an empty store gives an empty vector.
std::vector<CTemplateEntry> Stored(int kind) {
  CTemplateStore store;
  store.Load(kind);
  std::vector<CTemplateEntry> entries;
  CTemplateEntry entry;
  for (int i = 0; store.GetEntry(i, entry); ++i) entries.push_back(entry);
  return entries;
}

// The zeroed buffer gives an empty string for a window without a title; a title longer than 255
// characters is cut.
std::string Title(HWND window) {
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// Ids and Names keep the stored order, so comparing their result with a vector checks the order of
// the entries as well as the values.
std::vector<LONG> Ids(const std::vector<CTemplateEntry>& entries) {
  std::vector<LONG> ids;
  for (const auto& e : entries) ids.push_back(e.id);
  return ids;
}

std::vector<std::string> Names(const std::vector<CTemplateEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

// Base of the tests here. The dialogs are modal, so a test cannot act after opening one: it first
// hands the driver a step, which works on the dialog while DoModal is still running. The usual
// order is Seed, Run with a step that closes the manager, then checks on the recorded boxes and on
// Stored.
class SignatureManagerTest : public platform::testing::SandboxTest {
 protected:
  // The controls have to be registered before a dialog template using them can be created. The
  // product name given to the branding here is the caption the tests later expect on the message
  // boxes.
  void SetUp() override {
    platform::controls::RegisterStandardControls();
    InitCommonControls();
    GetBranding().Initialize("zu.lang", "MedioraOutlook", "4.6.0");
    InstallBrandingPictureLoader();
  }
  // Writes the starting file before the manager opens. The ASSERT needs a void function and on
  // failure leaves only Seed, so the calling test still runs on.
  static void Seed(int kind, const std::vector<CTemplateEntry>& entries) {
    CTemplateStore store;
    for (const auto& e : entries) store.AddEntry(e);
    ASSERT_TRUE(store.Save(kind));
  }
  // A kind other than kTemplates gives the signature path.
  static std::string FileOf(int kind) {
    CTemplateStore store;
    return kind == kTemplates ? store.GetTemplatePath() : store.GetSignaturePath();
  }
  // Runs the manager of the mode with `step` on it; its result.
  INT_PTR Run(int mode, std::function<void(UiWindow&)> step) {
    // The manager lives for one call only, so whatever a later Run or Stored sees has gone through
    // the file.
    CSignatureManager manager;
    manager.SetMode(mode);
    // Has to come before DoModal, which does not return until the dialog has closed.
    driver_.OnDialog(IDD_SIGNATURE_MANAGER, std::move(step));
    return manager.DoModal();
  }
  // Clicks `button` of the manager and fills the editor it opens with the name and text, then
  // presses `end` there.
  void Editor(UiWindow& manager, int button, const std::string& name, const std::string& text,
              int end = IDOK) {
    // Registered before the click below, because the click opens the editor modally. The capture
    // is by value, so the step holds its own copies of the name, the text and the closing button.
    driver_.OnDialog(IDD_TEMPLATE_EDITOR, [=](UiWindow& e) {
      SetWindowTextA(e.Control(IDC_EDITOR_NAME), name.c_str());
      SetWindowTextA(e.Control(IDC_EDITOR_TEXT), text.c_str());
      e.Click(end);
    });
    manager.Click(button);
  }
  void Render(const UiWindow& w, const std::string& name) {
    EXPECT_TRUE(w.Render(ScopedSandbox::ArtefactPath(name)));
  }

  // Declared before the driver, so the application object is constructed first and destroyed last.
  CWinApp app_{"Manager test"};
  UiDriver driver_;
};

// The wording expected in one mode. `preview` is what the preview pane says before a row is
// selected, and `subLabel` is the line for the editor's text field, which is empty for templates.
struct ModeTexts {
  int mode;
  const char* title;
  const char* listLabel;
  const char* preview;
  const char* newTitle;
  const char* editTitle;
  const char* group;
  const char* subLabel;
};

class ManagerModeTest : public SignatureManagerTest,
                        public ::testing::WithParamInterface<ModeTexts> {};

TEST_P(ManagerModeTest, EachModeShowsItsTextsAndItsOwnFile) {
  const ModeTexts& m = GetParam();
  // The mode not under test. Its file is filled too, with another name under the same id 1, so a
  // manager that read the wrong file would fail the list check.
  const int other = m.mode == kSignatures ? kTemplates : kSignatures;
  Seed(m.mode, {{1, "Work", "Regards\r\nAnna"}, {2, "Home", "Cheers"}});
  Seed(other, {{1, "Other file", "not shown"}});
  const std::string tag = m.mode == kSignatures ? "signatures" : "templates";
  EXPECT_EQ(Run(m.mode,
                [&](UiWindow& w) {
                  EXPECT_EQ(Title(w.hwnd()), m.title);
                  EXPECT_EQ(w.Text(IDC_MANAGER_LIST_LABEL), m.listLabel);
                  EXPECT_EQ(w.Text(IDC_MANAGER_PREVIEW), m.preview);
                  EXPECT_EQ(w.Items(IDC_MANAGER_LIST), (std::vector<std::string>{"Work", "Home"}));
                  // -1 means that no row is selected: opening the manager does not preselect the
                  // first one.
                  EXPECT_EQ(w.Selection(IDC_MANAGER_LIST), -1);
                  EXPECT_TRUE(w.Enabled(IDC_MANAGER_NEW));
                  // Enabled before anything is selected; Edit then does nothing.
                  EXPECT_TRUE(w.Enabled(IDC_MANAGER_EDIT));
                  EXPECT_TRUE(w.Enabled(IDC_MANAGER_REMOVE));
                  w.Click(IDC_MANAGER_EDIT);
                  // The manager itself is the one dialog counted here; an editor opened by the
                  // click would make it two.
                  EXPECT_TRUE(driver_.DialogsShown().size() == 1u) << "no editor";
                  // Remove with nothing selected asks nothing and only empties the preview.
                  w.Click(IDC_MANAGER_REMOVE);
                  EXPECT_TRUE(driver_.Boxes().empty());
                  EXPECT_EQ(w.Text(IDC_MANAGER_PREVIEW), "");
                  EXPECT_EQ(w.Items(IDC_MANAGER_LIST).size(), 2u);

                  // Rows count from 0, so this is "Work". Its two-line text also shows that the
                  // line break comes back from the file and reaches the preview unchanged.
                  w.ClickRow(IDC_MANAGER_LIST, 0);
                  EXPECT_EQ(w.Text(IDC_MANAGER_PREVIEW), "Regards\r\nAnna");
                  Render(w, "222-" + tag + ".png");
                  // When editing, the title carries the entry's name in brackets, as in "Edit
                  // Signature - [Work]"; for a new entry, further down, the title stands alone and
                  // the name field starts empty.
                  driver_.OnDialog(IDD_TEMPLATE_EDITOR, [&](UiWindow& e) {
                    EXPECT_EQ(Title(e.hwnd()), std::string(m.editTitle) + " - [Work]");
                    EXPECT_EQ(e.Text(IDC_EDITOR_NAME), "Work");
                    EXPECT_EQ(e.Text(IDC_EDITOR_TEXT), "Regards\r\nAnna");
                    EXPECT_EQ(GetFocus(), e.Control(IDC_EDITOR_NAME));
                    e.Click(IDCANCEL);
                  });
                  w.Click(IDC_MANAGER_EDIT);
                  driver_.OnDialog(IDD_TEMPLATE_EDITOR, [&](UiWindow& e) {
                    EXPECT_EQ(Title(e.hwnd()), m.newTitle);
                    EXPECT_EQ(e.Text(IDC_EDITOR_NAME_LABEL), "Name");
                    EXPECT_EQ(e.Text(IDC_EDITOR_GROUP), m.group);
                    EXPECT_EQ(e.Text(IDC_EDITOR_TEXT_LABEL), m.subLabel);
                    EXPECT_EQ(e.Text(IDC_EDITOR_NAME), "");
                    e.Type(IDC_EDITOR_NAME, "Short");
                    e.Type(IDC_EDITOR_TEXT, "Hi");
                    EXPECT_EQ(e.Text(IDC_EDITOR_NAME), "Short");
                    EXPECT_EQ(e.Text(IDC_EDITOR_TEXT), "Hi");
                    Render(e, "225-" + tag + "-new.png");
                    e.Click(IDCANCEL);
                  });
                  w.Click(IDC_MANAGER_NEW);
                  w.Click(IDCANCEL);
                }),
            IDCANCEL);
  // The file of the other mode still has its single entry after the whole run.
  EXPECT_EQ(Names(Stored(other)), std::vector<std::string>{"Other file"});
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ManagerModeTest,
    ::testing::Values(ModeTexts{kSignatures, "Manage Signatures", "Signature :",
                                "Unable to preview selected signature, or no signature selected.",
                                "Create Signature", "Edit Signature", "Signature text",
                                "This text will be included in outgoing messages:"},
                      ModeTexts{kTemplates, "Manage Templates", "Template :",
                                "Unable to preview selected template, or no template selected.",
                                "Add Template", "Edit Template", "Template text", ""}),
    [](const ::testing::TestParamInfo<ModeTexts>& info) {
      // Becomes the last part of the test's name, so it must be unique within the suite and made
      // of letters, digits or underscores.
      return info.param.mode == kSignatures ? std::string("Signatures") : std::string("Templates");
    });

TEST_F(SignatureManagerTest, AddEditAndRemoveReachTheFileAtOk) {
  // Follows three entries through one session: "Late" is edited, "Call" is removed and "Meeting"
  // is added. They are chosen so that the ids in the file at the end tell them apart.
  Seed(kTemplates, {{1, "Late", "I'll be late"}, {2, "Call", "Call me"}});
  EXPECT_EQ(Run(kTemplates,
                [&](UiWindow& w) {
                  // A new entry is appended as the last row, so rows 0 and 1 are still "Late" and
                  // "Call" for the steps below.
                  Editor(w, IDC_MANAGER_NEW, "Meeting", "See you at 10\r\nRoom 4");
                  EXPECT_EQ(w.Items(IDC_MANAGER_LIST),
                            (std::vector<std::string>{"Late", "Call", "Meeting"}));
                  // Edit: a name with leading blanks keeps them.
                  w.ClickRow(IDC_MANAGER_LIST, 0);
                  // Edit works on the selected row, hence the click before it. The row keeps its
                  // place, and the preview changes to the new text without another click.
                  Editor(w, IDC_MANAGER_EDIT, "  Very late", "Start without me");
                  EXPECT_EQ(w.Items(IDC_MANAGER_LIST)[0], "  Very late");
                  EXPECT_EQ(w.Text(IDC_MANAGER_PREVIEW), "Start without me");
                  // Remove: No changes nothing, Yes removes the row.
                  w.ClickRow(IDC_MANAGER_LIST, 1);
                  // The answer must be queued before the click, because the question is modal and
                  // is already over when Click returns.
                  driver_.AnswerNextBox(IDNO);
                  w.Click(IDC_MANAGER_REMOVE);
                  EXPECT_EQ(w.Items(IDC_MANAGER_LIST).size(), 3u);
                  EXPECT_EQ(w.Text(IDC_MANAGER_PREVIEW), "Call me");
                  // Row 1 is still selected after the No, so the second click on Remove asks about
                  // "Call" again.
                  driver_.AnswerNextBox(IDYES);
                  w.Click(IDC_MANAGER_REMOVE);
                  EXPECT_EQ(w.Items(IDC_MANAGER_LIST),
                            (std::vector<std::string>{"  Very late", "Meeting"}));
                  EXPECT_EQ(w.Text(IDC_MANAGER_PREVIEW), "");
                  EXPECT_EQ(Stored(kTemplates).size(), 2u) << "nothing written before OK";
                  w.Click(IDOK);
                }),
            IDOK);
  const auto boxes = driver_.Boxes();
  // One box for the No and one for the Yes; adding and editing asked nothing.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Template will be permanantly deleted. Do you want to continue?");
  EXPECT_EQ(boxes[0].caption, "MedioraOutlook");
  // The mask keeps just the bits that choose the buttons, so the icon is not part of this check.
  EXPECT_EQ(boxes[0].style & MB_TYPEMASK, MB_YESNO);
  const auto stored = Stored(kTemplates);
  ASSERT_EQ(stored.size(), 2u);
  // An edited entry keeps its id. "Meeting" got 3 because 1 and 2 were both taken when it was
  // added, and the later removal of 2 leaves a gap: the remaining entries are not renumbered.
  EXPECT_EQ(stored[0].id, 1);
  EXPECT_EQ(stored[0].name, "  Very late");
  EXPECT_EQ(stored[0].text, "Start without me");
  EXPECT_EQ(stored[1].id, 3);
  EXPECT_EQ(stored[1].name, "Meeting");
  EXPECT_EQ(stored[1].text, "See you at 10\r\nRoom 4");
}

// `name` only labels the test; `entryName` and `text` are what goes into the two fields of the
// editor.
struct RefusedRow {
  const char* name;
  const char* entryName;
  const char* text;
};

class EditorRefusesTest : public SignatureManagerTest,
                          public ::testing::WithParamInterface<RefusedRow> {};

TEST_P(EditorRefusesTest, AnEmptyNameOrTextKeepsTheEditorOpen) {
  const RefusedRow& row = GetParam();
  // No file is seeded here, so the list starts empty and an entry that slipped through would show
  // at once.
  EXPECT_EQ(Run(kSignatures,
                [&](UiWindow& w) {
                  driver_.OnDialog(IDD_TEMPLATE_EDITOR, [&](UiWindow& e) {
                    SetWindowTextA(e.Control(IDC_EDITOR_NAME), row.entryName);
                    SetWindowTextA(e.Control(IDC_EDITOR_TEXT), row.text);
                    e.Click(IDOK);
                    // OK must have raised the message and returned to the editor, which is why the
                    // test has to close it with Cancel afterwards.
                    EXPECT_TRUE(IsWindowVisible(e.hwnd())) << "still open";
                    e.Click(IDCANCEL);
                  });
                  w.Click(IDC_MANAGER_NEW);
                  EXPECT_TRUE(w.Items(IDC_MANAGER_LIST).empty());
                  // OK on the empty list is accepted and closes the manager without a further box.
                  w.Click(IDOK);
                }),
            IDOK);
  const auto boxes = driver_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Please enter a template name and a message.");
  EXPECT_EQ(boxes[0].caption, "MedioraOutlook");
  EXPECT_TRUE(Stored(kSignatures).empty());
}

// A name of three blanks counts as empty, although leading blanks before real characters are kept,
// as "  Very late" shows in the test above.
INSTANTIATE_TEST_SUITE_P(Rows, EditorRefusesTest,
                         ::testing::Values(RefusedRow{"EmptyName", "", "text"},
                                           RefusedRow{"BlanksOnly", "   ", "text"},
                                           RefusedRow{"EmptyText", "name", ""}),
                         [](const ::testing::TestParamInfo<RefusedRow>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(SignatureManagerTest, TenEntriesAreTheMost) {
  std::vector<CTemplateEntry> nine;
  // Ids 1 to 9 with the names S1 to S9, one short of the limit, so that a single addition reaches
  // it.
  for (int i = 1; i <= 9; ++i) nine.push_back({i, "S" + std::to_string(i), "text"});
  Seed(kSignatures, nine);
  EXPECT_EQ(Run(kSignatures,
                [&](UiWindow& w) {
                  EXPECT_TRUE(w.Enabled(IDC_MANAGER_NEW));
                  Editor(w, IDC_MANAGER_NEW, "S10", "tenth");
                  EXPECT_FALSE(w.Enabled(IDC_MANAGER_NEW)) << "the tenth disables New";
                  // The button's message, should it be reached anyway.
                  SendMessageA(w.hwnd(), WM_COMMAND, MAKEWPARAM(IDC_MANAGER_NEW, BN_CLICKED),
                               reinterpret_cast<LPARAM>(w.Control(IDC_MANAGER_NEW)));
                  EXPECT_EQ(w.Items(IDC_MANAGER_LIST).size(), 10u);
                  // Removing one allows New again.
                  w.ClickRow(IDC_MANAGER_LIST, 0);
                  // Ten entries less one are nine, which is below the limit again.
                  driver_.AnswerNextBox(IDYES);
                  w.Click(IDC_MANAGER_REMOVE);
                  EXPECT_TRUE(w.Enabled(IDC_MANAGER_NEW));
                  w.Click(IDOK);
                }),
            IDOK);
  const auto boxes = driver_.Boxes();
  // The first box answers the command sent straight to the dialog while it held ten entries, the
  // second is the question before the removal. The count in the file is 9 + 1 - 1 = 9.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "You cannot create more than ten templates.");
  EXPECT_EQ(boxes[0].caption, "MedioraOutlook Information");
  EXPECT_EQ(Stored(kSignatures).size(), 9u);
}

TEST_F(SignatureManagerTest, NewAfterARemovalGetsAnIdNoEntryHas) {
  // Removing id 1 leaves two entries with the ids 2 and 3. An id taken from the count, 2 + 1 = 3,
  // would collide with "C"; the new entry has to get 4, one above the highest.
  Seed(kSignatures, {{1, "A", "a"}, {2, "B", "b"}, {3, "C", "c"}});
  EXPECT_EQ(Run(kSignatures,
                [&](UiWindow& w) {
                  w.ClickRow(IDC_MANAGER_LIST, 0);
                  driver_.AnswerNextBox(IDYES);
                  w.Click(IDC_MANAGER_REMOVE);
                  Editor(w, IDC_MANAGER_NEW, "D", "d");
                  // The new entry's own text, not that of an entry sharing its id.
                  w.ClickRow(IDC_MANAGER_LIST, 2);
                  EXPECT_EQ(w.Text(IDC_MANAGER_PREVIEW), "d");
                  w.Click(IDOK);
                }),
            IDOK);
  EXPECT_EQ(Ids(Stored(kSignatures)), (std::vector<LONG>{2, 3, 4}));
}

// One way of moving the selection by keyboard. Each must lead from row 0 to row 2, since the test
// then expects "Zulu".
struct KeyRow {
  const char* name;
  std::function<void(UiWindow&)> move;  // after a click on row 0
};

class SelectionByKeysTest : public SignatureManagerTest,
                            public ::testing::WithParamInterface<KeyRow> {};

// Guards against a manager that remembers the row last clicked: the click goes to "Alpha", the
// keys move on to "Zulu", and the preview, Edit and Remove must all follow the keys.
TEST_P(SelectionByKeysTest, EditAndRemoveActOnTheRowSelectedNow) {
  Seed(kSignatures, {{1, "Alpha", "a"}, {2, "Beta", "b"}, {3, "Zulu", "z"}});
  EXPECT_EQ(Run(kSignatures,
                [&](UiWindow& w) {
                  w.ClickRow(IDC_MANAGER_LIST, 0);
                  GetParam().move(w);
                  // The later checks make sense only on row 2, so a wrong selection ends the step
                  // here.
                  ASSERT_EQ(w.Selection(IDC_MANAGER_LIST), 2);
                  EXPECT_EQ(w.Text(IDC_MANAGER_PREVIEW), "z");
                  driver_.OnDialog(IDD_TEMPLATE_EDITOR, [&](UiWindow& e) {
                    EXPECT_EQ(e.Text(IDC_EDITOR_NAME), "Zulu");
                    e.Click(IDCANCEL);
                  });
                  w.Click(IDC_MANAGER_EDIT);
                  driver_.AnswerNextBox(IDYES);
                  w.Click(IDC_MANAGER_REMOVE);
                  EXPECT_EQ(w.Items(IDC_MANAGER_LIST), (std::vector<std::string>{"Alpha", "Beta"}));
                  w.Click(IDOK);
                }),
            IDOK);
  EXPECT_EQ(Names(Stored(kSignatures)), (std::vector<std::string>{"Alpha", "Beta"}));
}

// End jumps to the last row, two presses of Down go 0, 1, 2, and typing "z" finds the only name
// starting with that letter.
INSTANTIATE_TEST_SUITE_P(
    Keys, SelectionByKeysTest,
    ::testing::Values(KeyRow{"End", [](UiWindow& w) { w.Key(VK_END); }},
                      KeyRow{"DownTwice",
                             [](UiWindow& w) {
                               w.Key(VK_DOWN);
                               w.Key(VK_DOWN);
                             }},
                      KeyRow{"TypeAhead", [](UiWindow& w) { w.Type(IDC_MANAGER_LIST, "z"); }}),
    [](const ::testing::TestParamInfo<KeyRow>& info) { return std::string(info.param.name); });

// Two entries share id 4, so looking an entry up by id alone would find "First" where "Second" was
// meant. The test edits the second and removes the first, and each step must leave the other one
// alone.
TEST_F(SignatureManagerTest, EntriesSharingAnIdAreEditedAndRemovedOneByOne) {
  // A file written elsewhere with one id twice.
  platform::testing::WriteFile(FileOf(kSignatures),
                               "<root><header count=\"3\"/>"
                               "<Entry0 id=\"4\" name=\"First\" text=\"one\"/>"
                               "<Entry1 id=\"4\" name=\"Second\" text=\"two\"/>"
                               "<Entry2 id=\"5\" name=\"Third\" text=\"three\"/></root>");
  EXPECT_EQ(
      Run(kSignatures,
          [&](UiWindow& w) {
            w.ClickRow(IDC_MANAGER_LIST, 1);
            EXPECT_EQ(w.Text(IDC_MANAGER_PREVIEW), "two");
            Editor(w, IDC_MANAGER_EDIT, "Second", "two, edited");
            w.ClickRow(IDC_MANAGER_LIST, 0);
            EXPECT_EQ(w.Text(IDC_MANAGER_PREVIEW), "one") << "the first is untouched";
            driver_.AnswerNextBox(IDYES);
            w.Click(IDC_MANAGER_REMOVE);
            EXPECT_EQ(w.Items(IDC_MANAGER_LIST), (std::vector<std::string>{"Second", "Third"}));
            w.Click(IDOK);
          }),
      IDOK);
  const auto stored = Stored(kSignatures);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].name, "Second");
  EXPECT_EQ(stored[0].text, "two, edited");
  // The highest id in the file is 5, so the fresh one is 6; "Third" keeps its 5.
  EXPECT_EQ(stored[0].id, 6) << "a fresh id";
  EXPECT_EQ(stored[1].id, 5);
}

TEST_F(SignatureManagerTest, CancelAndTheCloseBoxKeepTheFileAsItWas) {
  Seed(kSignatures, {{1, "A", "a"}, {2, "B", "b"}});
  // The whole content is kept as text, so even a rewrite with equal entries in another form would
  // be noticed.
  const std::string before = platform::testing::ReadFile(FileOf(kSignatures));
  // The second round relies on the first having left the file alone, since it starts from the same
  // two entries without a new Seed.
  for (const bool closeBox : {false, true}) {
    EXPECT_EQ(Run(kSignatures,
                  [&](UiWindow& w) {
                    Editor(w, IDC_MANAGER_NEW, "C", "c");
                    w.ClickRow(IDC_MANAGER_LIST, 0);
                    Editor(w, IDC_MANAGER_EDIT, "A2", "a2");
                    w.ClickRow(IDC_MANAGER_LIST, 1);
                    driver_.AnswerNextBox(IDYES);
                    w.Click(IDC_MANAGER_REMOVE);
                    if (closeBox) {
                      // The message is posted, so it waits in the queue until Pump handles it,
                      // like a click on the close box. The result is IDCANCEL on both ways out.
                      PostMessageA(w.hwnd(), WM_CLOSE, 0, 0);
                      w.Pump();
                    } else {
                      w.Click(IDCANCEL);
                    }
                  }),
              IDCANCEL);
    EXPECT_EQ(platform::testing::ReadFile(FileOf(kSignatures)), before);
  }
}

TEST_F(SignatureManagerTest, AFailedSaveIsShownAndTheChangesStay) {
  Seed(kSignatures, {{1, "A", "a"}});
  // Nobody can write the file while a folder stands where its lock goes.
  const std::string lock = FileOf(kSignatures) + ".lock";
  // Clears away a lock file that may be left from Seed, because a directory cannot be created
  // where a file of that name exists. It does nothing if there is none.
  fs::remove(lock);
  fs::create_directory(lock);
  EXPECT_EQ(Run(kSignatures,
                [&](UiWindow& w) {
                  Editor(w, IDC_MANAGER_NEW, "B", "b");
                  w.Click(IDOK);
                  EXPECT_TRUE(IsWindowVisible(w.hwnd())) << "the dialog stays";
                  EXPECT_EQ(w.Items(IDC_MANAGER_LIST), (std::vector<std::string>{"A", "B"}));
                  // Frees the path while the dialog is still open, so the second OK can write the
                  // same unsaved list without the entry being typed again.
                  fs::remove(lock);
                  w.Click(IDOK);
                }),
            IDOK);
  const auto boxes = driver_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("could not be saved"), std::string::npos) << boxes[0].text;
  // Checks the icon bits alone, whatever buttons the box has.
  EXPECT_EQ(boxes[0].style & MB_ICONMASK, MB_ICONERROR);
  EXPECT_EQ(Names(Stored(kSignatures)), (std::vector<std::string>{"A", "B"}));
}

// With a null entry the editor has nowhere to put the result, so OK is ignored even though both
// fields are filled. No box appears, unlike for empty fields, and Cancel is the only way out.
TEST_F(SignatureManagerTest, AnEditorWithoutAnEntryOnlyCancels) {
  CTemplateEditor editor(nullptr, nullptr, true);
  editor.SetCaption("Add Template");
  driver_.OnDialog(IDD_TEMPLATE_EDITOR, [&](UiWindow& e) {
    EXPECT_EQ(e.Text(IDC_EDITOR_NAME), "");
    e.Type(IDC_EDITOR_NAME, "Name");
    e.Type(IDC_EDITOR_TEXT, "Text");
    e.Click(IDOK);
    EXPECT_TRUE(IsWindowVisible(e.hwnd())) << "nothing to fill";
    e.Click(IDCANCEL);
  });
  EXPECT_EQ(editor.DoModal(), IDCANCEL);
  EXPECT_TRUE(driver_.Boxes().empty());
}

// One combination of message settings and the limit it should give the text field. 99999 leaves
// the split-up value unwritten, which is a different case from writing 0.
struct LimitRow {
  const char* name;
  DWORD truncation;
  DWORD splitUp;  // 99999: not set
  size_t limit;   // 0: none set (the edit's own default)
};

class EditorLimitTest : public SignatureManagerTest,
                        public ::testing::WithParamInterface<LimitRow> {};

TEST_P(EditorLimitTest, TheTextLimitFollowsTheMessageSettings) {
  const LimitRow& row = GetParam();
  // The settings are written before the editor is created, so they are in place whenever it reads
  // them.
  KrSettings::SetTruncationMode(row.truncation);
  if (row.splitUp != 99999)
    ASSERT_TRUE(KrSettings::WriteDword(row.splitUp, KrSettings::GetRootKey(), "SplitUpCharLimit"));
  // The editor gets a pointer to this local and changes it in place at OK, so it must outlive
  // DoModal. Its id must come out as it went in.
  CTemplateEntry entry{7, "Name", "Text"};
  CTemplateEditor editor(&entry, nullptr, false);
  size_t limit = 0, nameLimit = 0;
  driver_.OnDialog(IDD_TEMPLATE_EDITOR, [&](UiWindow& e) {
    limit = static_cast<size_t>(SendMessageA(e.Control(IDC_EDITOR_TEXT), EM_GETLIMITTEXT, 0, 0));
    nameLimit =
        static_cast<size_t>(SendMessageA(e.Control(IDC_EDITOR_NAME), EM_GETLIMITTEXT, 0, 0));
    // The four letters of "Name" would otherwise count towards the limit.
    SetWindowTextA(e.Control(IDC_EDITOR_NAME), "");
    // Typed on purpose: an edit control applies its limit to typed input, whereas SetWindowText
    // can exceed it. Of the 40 letters 32 are accepted.
    e.Type(IDC_EDITOR_NAME, std::string(40, 'n'));
    e.Click(IDOK);
  });
  EXPECT_EQ(editor.DoModal(), IDOK);
  EXPECT_EQ(nameLimit, 32u);
  // Where the editor should set no limit, the control's own default remains; it is large, and the
  // test asks for at least 30000 instead of an exact number.
  if (row.limit != 0)
    EXPECT_EQ(limit, row.limit);
  else
    EXPECT_GE(limit, 30000u);
  EXPECT_EQ(entry.name, std::string(32, 'n'));
  EXPECT_EQ(entry.id, 7);
}

// Modes 0 and 2 give 160. Mode 1 takes the split-up value, 640 here, while a value of 0 there
// means no limit. An unknown mode such as 5 sets none either.
INSTANTIATE_TEST_SUITE_P(
    Rows, EditorLimitTest,
    ::testing::Values(LimitRow{"OneSms", 0, 99999, 160}, LimitRow{"SplitUp640", 1, 640, 640},
                      LimitRow{"SplitUpWithoutLimit", 1, 0, 0}, LimitRow{"ModeTwo", 2, 99999, 160},
                      LimitRow{"UnknownMode", 5, 99999, 0}),
    [](const ::testing::TestParamInfo<LimitRow>& info) { return std::string(info.param.name); });

}  // namespace
