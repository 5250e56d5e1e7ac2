// The composer frame on its own (stub views, no form object) and over the real form object: its
// titles, menus, bars, keys, closing and lifetime.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/shared/templates/CTemplateStore.h"
#include "formserver/frame/CMainFrame.h"
#include "formserver/frame/tests/form_object_fixture.h"
#include "formserver/resources/resource.h"
#include "formserver/views/KrComposerView.h"
#include "foundation/settings/KrSettings.h"
#include "legacy/qbase/Application/QApp.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/decorated_render.h"
#include "platform/controls/message_box.h"
#include "platform/framework/afx_app.h"
#include "platform/testing/ui_driver.h"
#include "platform/window/input.h"

namespace {

using platform::testing::UiDriver;

// The stub view and the counting frame report through these globals, because the frames create and
// delete those objects themselves. SetUp clears g_modified, g_framesDeleted and
// g_deletedInHandler. The two view counters keep their value from test to test, so a test that
// reads one must zero it first.
int g_modified = 0;
int g_viewCheckNames = 0;
int g_viewInitializeForm = 0;
int g_framesDeleted = 0;
// True while a test's hook is closing the form from inside a command. A frame destructor that runs
// in that span is counted in g_deletedInHandler, which shows that the frame was deleted while its
// own handler was still on the call stack.
bool g_inHandler = false;
int g_deletedInHandler = 0;
// What the stub view's check before sending does (Send reaches the view first); 0 stops Send.
std::function<int(CMainFrame* frame)> g_onPreSubmit;
// What the stub view's Message Options do (the frame hands the command to its view).
std::function<int(CMainFrame* frame)> g_onMessageOptions;

// One class stands in for the SMS and the MMS view, so it reports kSmsView in an MMS frame too. It
// answers the composer interface with fixed values and passes the interesting calls to the hooks
// above, which lets a test act from inside a frame's command.
class CStubComposer : public CView, public KrComposerView {
 public:
  Kind GetComposerKind() const override { return kSmsView; }
  int IsModified() override { return g_modified; }
  int OnPreSubmit() override {
    // With no hook set the result is 0, so a Send in a test that does not care about it goes no
    // further. The cast gives the hook a null frame if the parent is not a CMainFrame.
    return g_onPreSubmit ? g_onPreSubmit(dynamic_cast<CMainFrame*>(GetParentFrame())) : 0;
  }
  // The result is the length of the text handed back: 3 for "Own" here and 5 for "Hello" in
  // GetMessageText. Change text and number together.
  int GetOriginator(std::string& originator) override {
    originator = "Own";
    return 3;
  }
  int GetRecipientList(std::string& numbers, std::string&, std::string&, int&, int&) override {
    numbers = "+4917012345";
    return 1;
  }
  int GetMessageText(std::string& text) override {
    text = "Hello";
    return 5;
  }
  void OnMessageOptions() override {
    if (g_onMessageOptions) g_onMessageOptions(dynamic_cast<CMainFrame*>(GetParentFrame()));
  }
  void InitializeForm() override { ++g_viewInitializeForm; }
  void OnInitialUpdate() override {
    CView::OnInitialUpdate();
    RECT client{};
    GetClientRect(&client);
    // The edit control gives the key tests a focus window below the view, so a key has to find its
    // way up from a child control. It is a child window and goes with the view, so nothing here
    // destroys it.
    field_ = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 200, 24,
                             m_hWnd, reinterpret_cast<HMENU>(100), nullptr, nullptr);
  }
  HWND Field() const { return field_; }

 protected:
  // Reached through the message map below when the command is routed to the view. The count shows
  // whether one key press arrived once, twice or not at all.
  void OnCheckNames() { ++g_viewCheckNames; }
  DECLARE_MESSAGE_MAP()

 private:
  HWND field_ = nullptr;
  // The frame receives the view as a runtime class and not as an object, so the class must be
  // creatable by name; without this pair of macros RUNTIME_CLASS could not build it.
  DECLARE_DYNCREATE(CStubComposer)
};
IMPLEMENT_DYNCREATE(CStubComposer, CView)
BEGIN_MESSAGE_MAP(CStubComposer, CView)
ON_COMMAND(ID_FRAME_CHECK_NAMES, OnCheckNames)
END_MESSAGE_MAP()

// The form server's message loop: the framework's walk first (the hook), then the application's
// key table towards the loop's key window.
class LoopApp : public QApp {
 public:
  explicit LoopApp(HACCEL table) {
    SetAccelTable(table);
    // The hook must return a bool, while the framework function returns a BOOL, hence the
    // comparison. True means the framework has used up the message.
    SetPreTranslateHook([](MSG& msg) { return AfxPreTranslateMessage(&msg) != FALSE; });
  }
  UINT GetResourceId() override { return IDS_APPLICATION_NAME; }
  // Runs the loop until every message posted so far has been handled.
  void RunQueued() {
    // The quit message is handed out after the messages already posted, so asking to quit before
    // running the loop drains the queue and then returns instead of waiting for more input.
    PostQuitMessage(0);
    Run();
  }
};

// Inherits the constructors unchanged and adds the count of deletions. SetUp registers it as the
// frame class for forms, and Bare creates it directly, so both ways of making a frame are counted.
class CountingFrame : public CMainFrame {
 public:
  using CMainFrame::CMainFrame;

 protected:
  // Protected, so a test cannot delete a frame or put one on the stack: the frame's life ends
  // through its window.
  ~CountingFrame() override {
    ++g_framesDeleted;
    if (g_inHandler) ++g_deletedInHandler;
  }
};

// Items of a popup in order: command numbers, "-" for separators, ">" for a submenu.
std::vector<std::string> Items(HMENU popup) {
  std::vector<std::string> out;
  for (int i = 0; i < GetMenuItemCount(popup); ++i) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU;
    GetMenuItemInfoA(popup, static_cast<UINT>(i), TRUE, &info);
    // Separators are tested first, because they carry an id as well and would otherwise be listed
    // as a number.
    if (info.fType & MFT_SEPARATOR)
      out.push_back("-");
    else if (info.hSubMenu != nullptr)
      out.push_back(">");
    else
      out.push_back(std::to_string(info.wID));
  }
  return out;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  // Puts a space between items but not before the first, so {"10013", "-", "301"} becomes "10013 -
  // 301". The expected strings in the tables are written in this form.
  for (const std::string& item : items) out += (out.empty() ? "" : " ") + item;
  return out;
}

std::string MenuText(HMENU menu, int position) {
  // The zeroed buffer makes a position without text come back as an empty string; text beyond 127
  // characters would be cut.
  char text[128] = {};
  GetMenuStringA(menu, static_cast<UINT>(position), text, sizeof text, MF_BYPOSITION);
  return text;
}

std::string Toolbar(CMainFrame* frame) {
  std::vector<std::string> ids;
  CToolBar& bar = frame->GetToolBar();
  const int count = static_cast<int>(bar.SendMessage(TB_BUTTONCOUNT));
  // One id per button in bar order, so a command with two buttons appears twice, as in "10017
  // 10018 10018".
  for (int i = 0; i < count; ++i) ids.push_back(std::to_string(bar.GetItemID(i)));
  return Joined(ids);
}

// A 16 x 16 icon file of one colour (32 bits, opaque).
void WriteIcon(const std::string& path, BYTE r, BYTE g, BYTE b) {
  std::string out;
  // Both helpers write the low byte first, as the file format requires, whatever the byte order of
  // the machine.
  auto u16 = [&out](unsigned v) { out += char(v & 0xFF), out += char((v >> 8) & 0xFF); };
  auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
  // Four bytes for each of 256 pixels make 1024. The mask has one bit per pixel with rows padded
  // to four bytes, so 16 rows take 64 bytes.
  const unsigned pixels = 16 * 16 * 4, mask = 16 * 4;
  u16(0), u16(1), u16(1);
  out += char(16), out += char(16), out += char(0), out += char(0);
  // The image size is 40 + 1024 + 64 = 1128 bytes, and it starts at offset 22, after the 6-byte
  // file header and one 16-byte directory entry. These must follow any change to the picture size.
  u16(1), u16(32), u32(40 + pixels + mask), u32(22);
  // The bitmap header gives the height as 32, twice the real 16, because in an icon it covers the
  // colour rows and the mask rows together.
  u32(40), u32(16), u32(32), u16(1), u16(32), u32(0), u32(pixels + mask), u32(0), u32(0), u32(0),
      u32(0);
  // Pixels are stored blue, green, red, alpha; alpha 255 makes them opaque. The zero mask that
  // follows leaves no pixel transparent.
  for (int i = 0; i < 256; ++i) out += char(b), out += char(g), out += char(r), out += char(255);
  out += std::string(mask, '\0');
  // The temporary stream is closed at the end of the statement, so the file is complete before a
  // frame created afterwards reads it.
  std::ofstream(path, std::ios::binary) << out;
}

// A 24-bit bitmap file of one colour.
void WriteBitmap(const std::string& path, int width, int height, BYTE r, BYTE g, BYTE b) {
  std::string out;
  auto u16 = [&out](unsigned v) { out += char(v & 0xFF), out += char((v >> 8) & 0xFF); };
  auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
  // Rows are padded to a multiple of four bytes. A width of 5 needs 15 bytes and gets (15 + 3) &
  // ~3 = 16; the 40-pixel logo needs 120 and stays at 120.
  const unsigned stride = (static_cast<unsigned>(width) * 3 + 3) & ~3u;
  const unsigned size = stride * static_cast<unsigned>(height);
  out += "BM";
  // The pixels start at 54, after the 14-byte file header and the 40-byte bitmap header. A 40 x 20
  // picture gives 54 + 120 * 20 = 2454 bytes.
  u32(54 + size), u32(0), u32(54);
  u32(40), u32(static_cast<unsigned>(width)), u32(static_cast<unsigned>(height)), u16(1), u16(24),
      u32(0), u32(size), u32(0), u32(0), u32(0), u32(0);
  for (int y = 0; y < height; ++y) {
    std::string row;
    for (int x = 0; x < width; ++x) row += char(b), row += char(g), row += char(r);
    // Fills the row up to the stride; without it, widths whose rows are not a multiple of four
    // bytes would shift each following row.
    row.resize(stride, '\0');
    out += row;
  }
  std::ofstream(path, std::ios::binary) << out;
}

// The colour at the middle of an image of a list, drawn on white.
COLORREF MiddleOf(HIMAGELIST list, int index, int width, int height) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made compatible with the screen and not with the memory DC, which starts out with a monochrome
  // bitmap and would lose the colours.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, width, height};
  // The white ground makes the result definite: a transparent middle reads as white and not as
  // whatever the fresh bitmap held.
  FillRect(dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ImageList_Draw(list, index, dc, 0, 0, ILD_NORMAL);
  const COLORREF colour = GetPixel(dc, width / 2, height / 2);
  // The bitmap has to be out of the DC before it can be deleted, and the DC must go after that.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return colour;
}

// Adds to the form object fixture two ways to get a composer frame: Bare builds one without a
// form, for looks and layout, and Opened goes through a real form, for closing, commands and keys.
class ComposerFrameTest : public fstest::FormObjectTest {
 protected:
  void SetUp() override {
    fstest::FormObjectTest::SetUp();
    platform::controls::RegisterStandardControls();
    InitCommonControls();
    // The view classes and the creator must be in place before the first frame is made, since
    // frames build their views from these classes and forms get their frames from the creator.
    CMainFrame::SetViewClasses(RUNTIME_CLASS(CStubComposer), RUNTIME_CLASS(CStubComposer));
    KrFormFrame::SetCreator([](KrFormServer* form, LONG type, LONG verb) -> KrFormFrame* {
      return new CountingFrame(form, type, verb);
    });
    g_modified = 0;
    g_framesDeleted = 0;
    g_deletedInHandler = 0;
    install_ = sandbox_.Path("install");
    std::filesystem::create_directories(install_ + "/Icons");
    // The default the tests rely on: with 0x28 the tables below show both command 330 and menu
    // item 10011. With 0x20 the former is missing, with 0x08 the latter.
    SetCapability(0x28);
  }
  void TearDown() override {
    // Window handles are kept instead of frame pointers, because a frame object is deleted with
    // its window. IsWindow skips the frames a test has already destroyed.
    for (HWND hwnd : bare_)
      if (IsWindow(hwnd)) DestroyWindow(hwnd);
    bare_.clear();
    // The hooks may hold references to local variables of the test that set them, so they must not
    // outlive it.
    g_onPreSubmit = nullptr;
    g_onMessageOptions = nullptr;
    fstest::FormObjectTest::TearDown();
  }
  void SetCapability(DWORD bits) { KrSettings::SetServerCapability(bits); }
  void SetSetting(const char* name, DWORD value) {
    fstest::SetDword(fstest::kAddinKey, name, value);
  }

  // A frame without form object, as the form would build it.
  CMainFrame* Bare(LONG messageType, LONG formType) {
    // The null form means that nothing here may depend on one. Settings, texts and picture files
    // have to be in place before this call, because the tests check what the new frame made of
    // them.
    auto* frame = new CountingFrame(nullptr, messageType, 0);
    // Message type 4 takes the MMS resources; anything else, 0 included, takes the SMS ones.
    const UINT id = messageType == 4 ? IDR_MMS_FRAME : IDR_SMS_FRAME;
    if (!frame->CreateFormView(id, "SMSWindow", formType)) return nullptr;
    bare_.push_back(frame->GetSafeHwnd());
    return frame;
  }
  // A compose item opened through the form object, its frame a composer frame.
  CMainFrame* Opened(fstest::OpenForm** out = nullptr, LONG kind = 0) {
    // Callers that need the form afterwards get it through out. The frame is not added to bare_,
    // so this fixture's TearDown does not destroy it; the tests that care close it themselves.
    fstest::OpenForm& open = NewForm(NewItem(kind));
    EXPECT_EQ(S_OK, open.form->DoVerb(EXCHIVERB_OPEN, nullptr, 0, nullptr));
    if (out) *out = &open;
    // Null when the form has no frame or a frame of another class, so the tests check the result
    // before using it.
    return dynamic_cast<CMainFrame*>(open.object()->GetFrame());
  }
  void Render(CMainFrame* frame, const std::string& name) {
    // Pictures are written when this variable names a directory. Otherwise the call returns at
    // once and the test checks no more than that the frames can be built.
    const char* dir = std::getenv("KR_UI_RENDER_DIR");
    if (dir == nullptr) return;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(platform::RenderDecoratedToPng(frame->GetSafeHwnd(),
                                               std::string(dir) + "/" + name + ".png"));
  }

  std::string install_;
  std::vector<HWND> bare_;
};

TEST_F(ComposerFrameTest, TitlesAndToolbarsByKindAndFormType) {
  struct Case {
    LONG messageType, formType;
    DWORD prodMode, capability;
    const char* title;
    const char* buttons;
  };
  // By the titles, form type 1 is a new message, 0 a sent one and 2 a received one. ProdMode 3
  // adds " - Beta 3" to the title, while 0 adds nothing.
  const Case cases[] = {
      {1, 1, 0, 0x28, "New SMS", "10013 330 1093 32776 10001"},
      {1, 1, 0, 0x20, "New SMS", "10013 1093 32776 10001"},
      {4, 1, 0, 0x28, "New MMS", "10013 331 1093 32776 10001"},
      {1, 0, 3, 0x28, "Sent SMS - Beta 3", "303 32948 10017 10018 10018"},
      {4, 0, 0, 0x28, "Sent MMS", "303 32948 10017 10018 10018"},
      {4, 2, 0, 0x28, "Received MMS", "306 303 10017 10018 10018"},
      {1, 2, 0, 0x28, "Received SMS", "306 303 10017 10018 10018"},
      {0, 1, 0, 0x28, "New SMS", "10013 330 1093 32776 10001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    SetSetting("ProdMode", c.prodMode);
    SetCapability(c.capability);
    CMainFrame* frame = Bare(c.messageType, c.formType);
    ASSERT_NE(frame, nullptr);
    char title[64] = {};
    GetWindowTextA(frame->GetSafeHwnd(), title, sizeof title);
    EXPECT_EQ(std::string(title), c.title);
    EXPECT_EQ(Toolbar(frame), c.buttons);
    // Message type 0 is SMS everywhere.
    EXPECT_EQ(frame->GetMessageKind(), c.messageType == 0 ? 1 : c.messageType);
    // The position of the Message popup in the menu bar. The MMS menu has two more popups ahead of
    // it, so it sits at 5 instead of 3.
    EXPECT_EQ(frame->GetMessageMenuIndex(), c.messageType == 4 ? 5 : 3);
    frame->DestroyWindow();
  }
  // Destroying the window must have deleted each frame exactly once; a leak or a double deletion
  // would change the sum.
  EXPECT_EQ(g_framesDeleted, static_cast<int>(std::size(cases)));
}

TEST_F(ComposerFrameTest, MenusByKindFormTypeAndServer) {
  struct Case {
    LONG messageType, formType;
    DWORD capability;
    bool video;
    std::vector<std::string> popups;  // each popup's items
  };
  const std::string edit = "57643 57644 - 57635 57634 57637 - 32823";
  const std::string help = "10010 - 10011 - 10012";
  const std::string helpNoUpdate = "10010 - 10012";
  const std::string mmsView = "32921 32922 - 400 32924 32925";
  const std::string media = "332 333 - 334 335 336 - 337 338 339 - 1178 1180 1176";
  // Without video the items 334 to 336 go together with their separator, so no two separators are
  // left side by side.
  const std::string mediaNoVideo = "332 333 - 337 338 339 - 1178 1180 1176";
  const Case cases[] = {
      {1,
       1,
       0x28,
       true,
       {"10013 - 10017 - 301", edit, "1093 32827 32824 - 32776 - 10001", "330 - >", help}},
      {1,
       1,
       0x20,
       true,
       {"10013 - 10017 - 301", edit, "1093 32827 32824 - 32776 - 10001", ">", help}},
      {1, 0, 0x28, true, {"10017 - 301", edit, "1093 32827 32824 - 10001", "303", help}},
      {1,
       2,
       0x08,
       true,
       {"10017 - 301", edit, "1093 32827 32824 - 10001", "306 303", helpNoUpdate}},
      {4,
       1,
       0x28,
       true,
       {"10013 - 10017 - 301", edit, mmsView, media, "1093 - 32776 - 10001", "331 - 303", help}},
      {4,
       0,
       0x08,
       false,
       {"10017 - 301", edit, mmsView, mediaNoVideo, "1093 - 32776 - 10001", "331 - 303",
        helpNoUpdate}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(++n);
    SetCapability(c.capability);
    // Written for each case, so that a value set by the case before does not carry over.
    SetSetting("MMSEnableVideo", c.video ? 1 : 0);
    CMainFrame* frame = Bare(c.messageType, c.formType);
    ASSERT_NE(frame, nullptr);
    HMENU menu = GetMenu(frame->GetSafeHwnd());
    // A fatal check, because the loops below index the popups by position.
    ASSERT_EQ(GetMenuItemCount(menu), static_cast<int>(c.popups.size()));
    for (size_t i = 0; i < c.popups.size(); ++i)
      EXPECT_EQ(Joined(Items(GetSubMenu(menu, static_cast<int>(i)))), c.popups[i]) << i;
    // Re-applying the texts changes nothing.
    frame->LoadLocalizedMenu(0);
    for (size_t i = 0; i < c.popups.size(); ++i)
      EXPECT_EQ(Joined(Items(GetSubMenu(menu, static_cast<int>(i)))), c.popups[i]) << i;
    frame->DestroyWindow();
  }
}

TEST_F(ComposerFrameTest, TextsComeFromTheTextTable) {
  // The file gives three texts and no more, so the checks cover both sides: given texts replace
  // the built-in ones, and missing ones such as "&Edit" keep them.
  std::ofstream(install_ + "/zu.lang") << "[Labels]\nMessage.Menu.File=&Datei\n"
                                          "Message.Menu.Send=Senden\n"
                                          "NewMessage.txtDialogName=Neue SMS\n";
  CMainFrame* frame = Bare(1, 1);
  ASSERT_NE(frame, nullptr);
  HMENU menu = GetMenu(frame->GetSafeHwnd());
  EXPECT_EQ(MenuText(menu, 0), "&Datei");
  EXPECT_EQ(MenuText(menu, 1), "&Edit");
  // The file's text has no key in it; the "\tCtrl+Enter" part must survive the replacement of the
  // label.
  EXPECT_EQ(MenuText(GetSubMenu(menu, 0), 0), "Senden\tCtrl+Enter");
  EXPECT_EQ(MenuText(GetSubMenu(menu, 2), 0), "Address Book...\tCtrl+Shift+B");
  char title[64] = {};
  GetWindowTextA(frame->GetSafeHwnd(), title, sizeof title);
  EXPECT_EQ(std::string(title), "Neue SMS");
}

TEST_F(ComposerFrameTest, InsertTemplateListsTheUsersTemplates) {
  // Without "Template.xml" the popup is empty.
  CMainFrame* frame = Bare(1, 1);
  ASSERT_NE(frame, nullptr);
  HMENU message = GetSubMenu(GetMenu(frame->GetSafeHwnd()), 3);
  // Position 2 holds under the default capability, where the popup reads "330 - >". With 0x20 the
  // submenu would be the first item.
  HMENU templates = GetSubMenu(message, 2);
  ASSERT_NE(templates, nullptr);
  EXPECT_EQ(GetMenuItemCount(templates), 0);
  CTemplateStore store;
  for (const char* name : {"Late", "Call me", "Thanks"}) {
    CTemplateEntry entry;
    // Each id is taken after the entry before it has been added, so the ids stay distinct.
    entry.id = store.GetNextId();
    entry.name = name;
    entry.text = std::string(name) + "!";
    ASSERT_TRUE(store.AddEntry(entry));
  }
  ASSERT_TRUE(store.Save(CTemplateStore::kTemplates));
  frame->RebuildTemplateMenu();
  // The popup handle fetched before the rebuild is still used here, so the rebuild has to refill
  // the same popup. The commands count up from 9001 in the order the entries were added, not by
  // name: "Call me" stays second.
  EXPECT_EQ(Joined(Items(templates)), "9001 9002 9003");
  EXPECT_EQ(MenuText(templates, 1), "Call me");
}

TEST_F(ComposerFrameTest, StatusBarPanesBySettings) {
  struct Case {
    DWORD total;
    const char* type;
    std::vector<UINT> ids;
    std::vector<std::string> texts;  // after UpdateStatusBar(12, 1, 4)
  };
  // TotalSMSCounter adds panes 102 and 105, the account types "prepaid" and "demo" add 106 and
  // 103, and the empty pane 0 appears once before whatever is added. "Prepaid" with a capital adds
  // nothing: the comparison is case-sensitive.
  const Case cases[] = {
      {0, "", {104, 101}, {"Characters:", "12 [1]"}},
      {0, "Prepaid", {104, 101}, {"Characters:", "12 [1]"}},
      {1, "postpaid", {104, 101, 0, 102, 105}, {"Characters:", "12 [1]", "", "Total:", "4 SMS"}},
      {0, "prepaid", {104, 101, 0, 106, 103}, {"Characters:", "12 [1]", "", "SMS Balance:", "77"}},
      {1,
       "demo",
       {104, 101, 0, 102, 105, 106, 103},
       {"Characters:", "12 [1]", "", "Total:", "4 SMS", "SMS Balance:", "77"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + c.type);
    SetSetting("TotalSMSCounter", c.total);
    KrSettings::SetAccountType(c.type);
    KrSettings::SetPrepaidBalance(77);
    CMainFrame* frame = Bare(1, 1);
    ASSERT_NE(frame, nullptr);
    frame->UpdateStatusBar("12", "1", "4");
    CStatusBar& bar = frame->GetStatusBar();
    std::vector<UINT> ids;
    std::vector<std::string> texts;
    // With no array passed, the message just returns the number of panes.
    const int panes = static_cast<int>(bar.SendMessage(SB_GETPARTS, 0, 0));
    for (int i = 0; i < panes; ++i) {
      UINT id = 0, style = 0;
      int width = 0;
      bar.GetPaneInfo(i, id, style, width);
      ids.push_back(id);
      texts.push_back(static_cast<const char*>(bar.GetPaneText(i)));
    }
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(texts, c.texts);
    frame->DestroyWindow();
  }
  // An MMS frame has none, and its update does nothing.
  CMainFrame* mms = Bare(4, 1);
  ASSERT_NE(mms, nullptr);
  EXPECT_EQ(mms->GetStatusBar().GetSafeHwnd(), nullptr);
  mms->UpdateStatusBar(1, 1, 1);
}

TEST_F(ComposerFrameTest, ToolTipsPerCommandAndTheMmsSendKey) {
  std::ofstream(install_ + "/zu.lang") << "[Labels]\nNewMsgWnd.lblSend.ToolTip=Send SMS\n"
                                          "NewMMSDlg.tooltipBtnSend=Send MMS\n";
  for (LONG kind : {1, 4}) {
    CMainFrame* frame = Bare(kind, 1);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->GetToolTips(), nullptr);
    TOOLINFOA info{};
    char text[80] = {};
    // The tooltip control finds a tool by the pair of window and id, here the toolbar and the
    // command, and copies its text into the buffer given in lpszText.
    info.cbSize = sizeof(info);
    info.hwnd = frame->GetToolBar().GetSafeHwnd();
    info.uId = ID_FRAME_SEND;
    info.lpszText = text;
    frame->GetToolTips()->SendMessage(TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(std::string(text), kind == 4 ? "Send MMS" : "Send SMS");
    // One tool for each of the five buttons of a compose toolbar, which again assumes the default
    // capability.
    EXPECT_EQ(frame->GetToolTips()->GetToolCount(), 5);
    ASSERT_NE(frame->GetLogoToolTips(), nullptr);
    EXPECT_EQ(frame->GetLogoToolTips()->GetToolCount(), 1);
  }
}

TEST_F(ComposerFrameTest, NextAndPreviousAreOffMenusOfComposeForms) {
  fstest::OpenForm* open = nullptr;
  CMainFrame* frame = Opened(&open);
  ASSERT_NE(frame, nullptr);
  frame->AdjustMenu(0, 0x3);
  struct Probe : CCmdUI {
    // Starts as neither TRUE nor FALSE, so the check also fails if the frame never calls Enable.
    BOOL enabled = -1;
    void Enable(BOOL on) override { enabled = on; }
  };
  for (UINT command : {ID_FRAME_NEXT, ID_FRAME_PREVIOUS}) {
    Probe probe;
    probe.m_nID = command;
    // A true result means that a handler answered the update request; the state it chose is then
    // in the probe.
    EXPECT_TRUE(frame->OnCmdMsg(command, CN_UPDATE_COMMAND_UI, &probe, nullptr));
    EXPECT_EQ(probe.enabled, FALSE) << command;
  }
}

TEST_F(ComposerFrameTest, ClosingAsksOnlyForAChangedComposeFormWithTheAlertOn) {
  struct Case {
    int modified;
    const char* alerts;
    int answer;  // 0: no question expected
    bool closes;
  };
  // The third number of the alert list switches the close question: with 0 there, a changed
  // message closes without asking.
  const Case cases[] = {
      {0, "1,1,1,1,1,1", 0, true},
      {1, "1,1,0,1,1,1", 0, true},
      {1, "1,1,1,1,1,1", IDNO, false},
      {1, "1,1,1,1,1,1", IDYES, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.modified) + c.alerts + std::to_string(c.answer));
    KrSettings::SetAlertListbox(c.alerts);
    g_modified = c.modified;
    g_framesDeleted = 0;
    UiDriver driver;
    if (c.answer != 0) driver.AnswerNextBox(c.answer);
    fstest::OpenForm* open = nullptr;
    CMainFrame* frame = Opened(&open);
    ASSERT_NE(frame, nullptr);
    // Taken before the close, since the frame object may be gone afterwards and the handle is what
    // can still be tested.
    const HWND hwnd = frame->GetSafeHwnd();
    SendMessageA(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(driver.Boxes().size(), c.answer != 0 ? 1u : 0u);
    if (!driver.Boxes().empty())
      EXPECT_EQ(driver.Boxes()[0].text, "The contents of this message will be lost. Close anyway?");
    EXPECT_EQ(IsWindow(hwnd) != FALSE, !c.closes);
    EXPECT_EQ(g_framesDeleted, c.closes ? 1 : 0);
    if (!c.closes) {
      // After a refused close the message is declared unchanged, so the second close goes through
      // without a question and the check that the form has let go of its frame holds in each case.
      g_modified = 0;
      SendMessageA(hwnd, WM_CLOSE, 0, 0);
      EXPECT_FALSE(IsWindow(hwnd));
    }
    EXPECT_EQ(open->object()->GetFrame(), nullptr);
  }
}

// A close that arrives while the close question is open is ignored; the answer decides.
TEST_F(ComposerFrameTest, ACloseDuringTheCloseQuestionIsIgnored) {
  class ClosingAgain : public platform::InteractionProvider {
   public:
    // Registers itself for its own lifetime. The destructor must take it out again, or the next
    // message box would call a destroyed object.
    ClosingAgain() { platform::SetInteractionProvider(this); }
    ~ClosingAgain() override { platform::SetInteractionProvider(nullptr); }
    int answer = IDYES;
    int asked = 0;
    int AnswerMessageBox(const platform::MessageBoxRequest& box) override {
      ++asked;
      // Sent, not posted, so both closes run while the question is still waiting for its answer. A
      // frame that did not ignore them would ask again and raise asked above 1.
      SendMessageA(box.owner, WM_CLOSE, 0, 0);
      SendMessageA(box.owner, WM_COMMAND, ID_FRAME_CLOSE, 0);
      return answer;
    }
  };
  KrSettings::SetAlertListbox("1,1,1,1,1,1");
  g_modified = 1;
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    g_framesDeleted = 0;
    ClosingAgain driver;
    driver.answer = answer;
    CMainFrame* frame = Opened();
    ASSERT_NE(frame, nullptr);
    const HWND hwnd = frame->GetSafeHwnd();
    SendMessageA(hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(driver.asked, 1);
    EXPECT_EQ(IsWindow(hwnd) != FALSE, answer == IDNO);
    EXPECT_EQ(g_framesDeleted, answer == IDNO ? 0 : 1);
    // Destroys the window directly instead of sending WM_CLOSE, because the message still counts
    // as changed and the question would come up again.
    if (answer == IDNO) DestroyWindow(hwnd);
  }
}

TEST_F(ComposerFrameTest, AFrameEndedUnderItsOwnCommandGoesAfterTheCommandReturned) {
  // The send ends the frame the way the form's submission does: through the form's close.
  auto close = [](CMainFrame* frame) {
    g_inHandler = true;
    KrFormServer* form = frame->GetForm();
    // Closing can release the last reference held elsewhere, so the test holds its own until
    // CmdClose has returned.
    form->AddRef();
    form->CmdClose(SAVEOPTS_NOSAVE, TRUE);
    form->Release();
    g_inHandler = false;
    return 0;
  };
  g_onPreSubmit = close;
  g_onMessageOptions = close;
  struct Case {
    const char* how;
    UINT message;
    WPARAM command;
  };
  // g_modified is 0 from SetUp, so no close question gets in the way of any of these routes.
  const Case cases[] = {{"Send from the menu", WM_COMMAND, ID_FRAME_SEND},
                        {"Message Options", WM_COMMAND, ID_FRAME_IMAGE_OPTIONS},
                        {"Close command", WM_COMMAND, ID_FRAME_CLOSE},
                        {"framework close", WM_COMMAND, ID_FRAME_FILE_CLOSE},
                        {"window close", WM_CLOSE, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    g_framesDeleted = 0;
    g_deletedInHandler = 0;
    CMainFrame* frame = Opened();
    ASSERT_NE(frame, nullptr);
    const HWND hwnd = frame->GetSafeHwnd();
    SendMessageA(hwnd, c.message, c.command, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(g_framesDeleted, 1);
    // The window may go while the hook is running, but the object must last until the command has
    // returned, since the frame's code continues after the hook.
    EXPECT_EQ(g_deletedInHandler, 0);
  }
}

TEST_F(ComposerFrameTest, KeysInTheFormServersLoopReachTheFrameOnce) {
  LoopApp loop(process_->GetAccelTable());
  std::vector<UINT> sends;
  g_onPreSubmit = [&sends](CMainFrame*) {
    // Returning 0 after the note stops the send here, so the same frame serves the cases that
    // follow.
    sends.push_back(ID_FRAME_SEND);
    return 0;
  };
  CMainFrame* frame = Opened();
  ASSERT_NE(frame, nullptr);
  auto* view = dynamic_cast<CStubComposer*>(frame->GetActiveView());
  ASSERT_NE(view, nullptr);
  SetActiveWindow(frame->GetSafeHwnd());
  struct Case {
    const char* where;
    HWND focus;
    int vk;
    unsigned modifiers;
    std::vector<UINT> sends;
    int checkNames;
  };
  const Case cases[] = {
      {"Ctrl+Enter in a field",
       view->Field(),
       VK_RETURN,
       platform::input::kControl,
       {ID_FRAME_SEND},
       0},
      {"Ctrl+Enter on the view",
       view->GetSafeHwnd(),
       VK_RETURN,
       platform::input::kControl,
       {ID_FRAME_SEND},
       0},
      {"Ctrl+K on the view", view->GetSafeHwnd(), 'K', platform::input::kControl, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    sends.clear();
    g_viewCheckNames = 0;
    SetFocus(c.focus);
    platform::input::PressKey(c.vk, c.modifiers);
    loop.RunQueued();
    // Compares the whole list, so a key handled both by the framework's walk and by the
    // application's key table shows up as two sends.
    EXPECT_EQ(sends, c.sends);
    EXPECT_EQ(g_viewCheckNames, c.checkNames);
  }
}

TEST_F(ComposerFrameTest, ClosingTheInactiveFrameLeavesTheActiveOneItsKeys) {
  LoopApp loop(process_->GetAccelTable());
  std::vector<CMainFrame*> sent;
  g_onPreSubmit = [&sent](CMainFrame* frame) {
    sent.push_back(frame);
    return 0;
  };
  CMainFrame* first = Opened();
  CMainFrame* second = Opened();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  SetActiveWindow(second->GetSafeHwnd());
  // The first frame goes while the second is active. The loop must not lose its key window over
  // this, which the key press into the second frame's field then proves.
  SendMessageA(first->GetSafeHwnd(), WM_CLOSE, 0, 0);
  auto* view = dynamic_cast<CStubComposer*>(second->GetActiveView());
  ASSERT_NE(view, nullptr);
  SetFocus(view->Field());
  platform::input::PressKey(VK_RETURN, platform::input::kControl);
  loop.RunQueued();
  // Compares the pointers, so the send must come once and from the second frame.
  EXPECT_EQ(sent, std::vector<CMainFrame*>{second});
}

TEST_F(ComposerFrameTest, SendAndCloseByKeyEndTheFrameAfterTheirHandler) {
  LoopApp loop(process_->GetAccelTable());
  auto close = [](CMainFrame* frame) {
    g_inHandler = true;
    KrFormServer* form = frame->GetForm();
    form->AddRef();
    form->CmdClose(SAVEOPTS_NOSAVE, TRUE);
    form->Release();
    g_inHandler = false;
    return 0;
  };
  g_onPreSubmit = close;
  struct Case {
    const char* how;
    int vk;
    unsigned modifiers;
  };
  // Esc first: the substitute input keeps Ctrl down when its release was queued for a window that
  // went meanwhile.
  for (const Case& c :
       {Case{"Esc", VK_ESCAPE, 0}, Case{"Ctrl+Enter", VK_RETURN, platform::input::kControl}}) {
    SCOPED_TRACE(c.how);
    g_framesDeleted = 0;
    g_deletedInHandler = 0;
    CMainFrame* frame = Opened();
    ASSERT_NE(frame, nullptr);
    const HWND hwnd = frame->GetSafeHwnd();
    SetActiveWindow(hwnd);
    SetFocus(dynamic_cast<CStubComposer*>(frame->GetActiveView())->Field());
    platform::input::PressKey(c.vk, c.modifiers);
    // The key press is merely queued until now; the frame is closed from within this loop, and by
    // the time it returns the object must be deleted as well.
    loop.RunQueued();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(g_framesDeleted, 1);
    EXPECT_EQ(g_deletedInHandler, 0);
  }
}

TEST_F(ComposerFrameTest, PicturesFromTheInstallationOrTheResources) {
  // Without files: the Send button shows icon resource 3043, the logo is bitmap 3021.
  CMainFrame* plain = Bare(1, 1);
  ASSERT_NE(plain, nullptr);
  HIMAGELIST plainList = plain->GetToolBar().GetAlphaImageList().GetImageList(0);
  // Image 0 is the Send button. Its colour is kept to show below that the built-in picture is not
  // red already, which would make the check of the installed icon worthless.
  const COLORREF resourceSend = MiddleOf(plainList, 0, 16, 16);
  CAlphaImageList& plainLogo = plain->GetLogoBar().GetAlphaImageList();
  EXPECT_EQ(plainLogo.GetImageWidth(), 59);
  EXPECT_EQ(plainLogo.GetImageHeight(), 23);
  // With the installation's files.
  WriteIcon(install_ + "/Icons/btnSend.ico", 255, 0, 0);
  std::filesystem::create_directories(install_ + "/Bitmaps");
  // Both size and colour differ from the built-in 59 x 23 logo, so the checks can tell which
  // picture was loaded.
  WriteBitmap(install_ + "/Bitmaps/Logo.bmp", 40, 20, 0, 128, 0);
  CMainFrame* branded = Bare(1, 1);
  ASSERT_NE(branded, nullptr);
  HIMAGELIST list = branded->GetToolBar().GetAlphaImageList().GetImageList(0);
  EXPECT_EQ(MiddleOf(list, 0, 16, 16), RGB(255, 0, 0));
  EXPECT_NE(resourceSend, RGB(255, 0, 0));
  // The other buttons keep theirs.
  EXPECT_EQ(MiddleOf(list, 2, 16, 16), MiddleOf(plainList, 2, 16, 16));
  CAlphaImageList& logo = branded->GetLogoBar().GetAlphaImageList();
  EXPECT_EQ(logo.GetImageWidth(), 40);
  EXPECT_EQ(logo.GetImageHeight(), 20);
  EXPECT_EQ(MiddleOf(logo.GetImageList(0), 0, 40, 20), RGB(0, 128, 0));
}

TEST_F(ComposerFrameTest, ANewFrameGetsTheIconsAndLeavesTheActiveOneAlone) {
  for (const char* icon : {"ApplicationLarge.ico", "ApplicationSmall.ico"})
    std::filesystem::copy_file(std::string(KR_PICTURES_DIR) + "/Icons/" + icon,
                               install_ + "/Icons/" + icon);
  CMainFrame* first = Bare(1, 1);
  ASSERT_NE(first, nullptr);
  const HWND owner = first->GetSafeHwnd();
  SetActiveWindow(owner);
  // Noted before the second frame exists, so the later comparison shows whether creating that
  // frame changed the active window's icon.
  const LRESULT firstBig = SendMessageA(owner, WM_GETICON, ICON_BIG, 0);
  CMainFrame* second = Bare(4, 1);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->GetLargeIcon(), nullptr);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(second->GetSafeHwnd(), WM_GETICON, ICON_BIG, 0)),
            second->GetLargeIcon());
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(second->GetSafeHwnd(), WM_GETICON, ICON_SMALL, 0)),
            second->GetSmallIcon());
  EXPECT_EQ(SendMessageA(owner, WM_GETICON, ICON_BIG, 0), firstBig);
  EXPECT_EQ(GetParent(owner), nullptr);
}

// The application icons keep the size their files give them (a 16-pixel picture in the large
// icon's file stays 16 pixels), and showing another item in the frame loads it into the view.
TEST_F(ComposerFrameTest, RefreshFormReloadsTheViewAndKeepsTheIconsOwnSize) {
  WriteIcon(install_ + "/Icons/ApplicationLarge.ico", 0, 0, 255);
  WriteIcon(install_ + "/Icons/ApplicationSmall.ico", 0, 255, 0);
  CMainFrame* frame = Bare(1, 1);
  ASSERT_NE(frame, nullptr);
  for (HICON icon : {frame->GetLargeIcon(), frame->GetSmallIcon()}) {
    ICONINFO info{};
    // GetIconInfo makes copies of the colour and mask bitmaps that belong to the caller, which is
    // why both are deleted at the end of the loop.
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap{};
    ASSERT_NE(0, GetObjectA(info.hbmColor, sizeof bitmap, &bitmap));
    EXPECT_EQ(16, bitmap.bmWidth);
    EXPECT_EQ(16, bitmap.bmHeight);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
  // Building the frame may already have initialised the view, so the count starts afresh and
  // covers RefreshForm alone.
  g_viewInitializeForm = 0;
  frame->RefreshForm();
  EXPECT_EQ(1, g_viewInitializeForm);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(frame->GetSafeHwnd(), WM_GETICON, ICON_BIG, 0)),
            frame->GetLargeIcon());
}

TEST_F(ComposerFrameTest, Renders) {
  // These two settings give the SMS status bar both its total and its balance panes, so the
  // pictures show it at its fullest.
  SetSetting("TotalSMSCounter", 1);
  KrSettings::SetAccountType("prepaid");
  for (const char* icon : {"ApplicationLarge.ico", "ApplicationSmall.ico"})
    std::filesystem::copy_file(std::string(KR_PICTURES_DIR) + "/Icons/" + icon,
                               install_ + "/Icons/" + icon);
  struct Case {
    LONG kind, formType;
    const char* name;
  };
  for (const Case& c : {Case{1, 1, "frame_sms_compose"}, Case{4, 1, "frame_mms_compose"},
                        Case{1, 0, "frame_sms_read"}, Case{4, 2, "frame_mms_received"}}) {
    CMainFrame* frame = Bare(c.kind, c.formType);
    ASSERT_NE(frame, nullptr);
    // Fills the panes of the SMS frames; on the MMS frames, which have no status bar, it does
    // nothing.
    frame->UpdateStatusBar(12, 1, 4);
    Render(frame, c.name);
  }
}

}  // namespace
