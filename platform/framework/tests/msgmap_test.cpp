/*
 * Exercises command, notification and update routing through message maps, where the search goes
 * from the derived class to its base and stops at the first match. Handlers append to a log, so a
 * test can check both what OnCmdMsg returned and which handlers ran in which order. CChained
 * overrides OnCmdMsg with forwarding by hand to show routing along a chain of targets. The map
 * follows the current value of the global registered_message, so the test that sets it must put it
 * back.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/controls/common_controls.h"
#include "platform/framework/afx_cmd_target.h"

namespace {

constexpr int kNmClick = -2;
// Zero means not registered yet; the map entry for it must match no message until a value is
// assigned.
UINT registered_message = 0;

class CBaseTarget : public CCmdTarget {
 public:
  std::string log;

 protected:
  void OnBaseOnly() { log += "base;"; }
  void OnShadowed() { log += "base-shadowed;"; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBaseTarget, CCmdTarget)
ON_COMMAND(100, OnBaseOnly)
ON_COMMAND(101, OnShadowed)
END_MESSAGE_MAP()

class CTarget : public CBaseTarget {
 public:
  // Makes OnMaybe return FALSE, which in an ON_COMMAND_EX handler means that the command was not
  // taken and the search continues.
  BOOL decline = FALSE;

 protected:
  void OnShadowed() { log += "derived;"; }
  void OnRange(UINT id) { log += "range " + std::to_string(id) + ";"; }
  BOOL OnMaybe(UINT id) {
    log += "maybe;";
    return !decline;
  }
  void OnUpdateChecked(CCmdUI* ui) { ui->SetCheck(1); }
  void OnUpdateRange(CCmdUI* ui) { ui->Enable(ui->m_nID % 2 == 0); }
  // Writes 1 to the result while OnClickSecond leaves it alone, so the result as well as the log
  // tells which one ran.
  void OnClickFirst(NMHDR* nm, LRESULT* result) {
    log += "first;";
    *result = 1;
  }
  void OnClickSecond(NMHDR*, LRESULT*) { log += "second;"; }
  LRESULT OnPrivate(WPARAM w, LPARAM l) { return static_cast<LRESULT>(w + l); }
  DECLARE_MESSAGE_MAP()
  friend struct MsgMapTest;
};

BEGIN_MESSAGE_MAP(CTarget, CBaseTarget)
ON_COMMAND(101, OnShadowed)
ON_COMMAND_RANGE(9001, 9010, OnRange)
ON_COMMAND(9005, OnShadowed)  // after the range: never reached
ON_COMMAND_EX(200, OnMaybe)
ON_UPDATE_COMMAND_UI(100, OnUpdateChecked)
ON_UPDATE_COMMAND_UI_RANGE(300, 310, OnUpdateRange)
ON_NOTIFY(kNmClick, 50, OnClickFirst)
ON_NOTIFY(kNmClick, 50, OnClickSecond)
ON_MESSAGE(WM_APP + 1, OnPrivate)
ON_REGISTERED_MESSAGE(registered_message, OnPrivate)
END_MESSAGE_MAP()

TEST(MessageMapTest, FirstMatchingEntryWinsFromTheClassUp) {
  CTarget t;
  // 100 is found in the base map alone, 101 is in both maps and stops at the derived one, and 9001
  // and 9010 are the inclusive ends of the range.
  for (UINT id : {100u, 101u, 9001u, 9005u, 9010u})
    EXPECT_TRUE(t.OnCmdMsg(id, CN_COMMAND, nullptr, nullptr));
  EXPECT_FALSE(t.OnCmdMsg(9011, CN_COMMAND, nullptr, nullptr));
  EXPECT_FALSE(t.OnCmdMsg(9000, CN_COMMAND, nullptr, nullptr));
  EXPECT_EQ(t.log, "base;derived;range 9001;range 9005;range 9010;");
}

TEST(MessageMapTest, TwoEntriesForOneNotificationRunTheFirst) {
  CTarget t;
  NMHDR nm{nullptr, 50, static_cast<UINT>(kNmClick)};
  LRESULT result = 0;
  // A notification travels through OnCmdMsg as a pointer to this pair of header and result. The
  // code packs the notification code into the low word and WM_NOTIFY into the high word, so -2 is
  // cut to the WORD 0xFFFE.
  std::pair<NMHDR*, LRESULT*> args{&nm, &result};
  EXPECT_TRUE(t.OnCmdMsg(50, MAKELONG(static_cast<WORD>(kNmClick), WM_NOTIFY), &args, nullptr));
  EXPECT_EQ(t.log, "first;");
  EXPECT_EQ(result, 1);
  // Another control's notification, or the command of the same id, finds nothing.
  EXPECT_FALSE(t.OnCmdMsg(51, MAKELONG(static_cast<WORD>(kNmClick), WM_NOTIFY), &args, nullptr));
  EXPECT_FALSE(t.OnCmdMsg(50, CN_COMMAND, nullptr, nullptr));
}

TEST(MessageMapTest, UpdateHandlersAndItemsWithoutThem) {
  CTarget t;
  struct Case {
    UINT id;
    BOOL handled;
    BOOL enabled;
    int check;
  } cases[] = {
      {100, TRUE, TRUE, 1},    // its own update handler
      {300, TRUE, TRUE, 0},    // range: even ids enabled
      {301, TRUE, FALSE, 0},   // range: odd ids disabled
      {101, FALSE, TRUE, 0},   // no update handler, but a command handler: stays enabled
      {9003, FALSE, TRUE, 0},  // the same through a range
      {777, FALSE, FALSE, 0},  // neither: greyed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // A fresh object for each case keeps the enabled and check state of one id from leaking into
    // the next.
    CCmdUI ui;
    ui.m_nID = c.id;
    // The TRUE asks for items without any handler to be disabled. The return value reports an
    // update handler, so 101 gives FALSE and yet stays enabled.
    EXPECT_EQ(ui.DoUpdate(&t, TRUE), c.handled);
    EXPECT_EQ(ui.m_bEnabled, c.enabled);
    EXPECT_EQ(ui.m_nCheck, c.check);
  }
  EXPECT_EQ(t.log, "");  // asking never ran a command
}

// Targets that pass on what they do not take, as views pass to documents, frames and the app.
class CChained : public CCmdTarget {
 public:
  CChained(std::string name, CCmdTarget* next, std::string* log, UINT handles)
      : name_(std::move(name)), next_(next), log_(log), handles_(handles) {}
  // A non-null info is a query for the handler and not a command to run, so it leaves no trace in
  // the log.
  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) override {
    if (info == nullptr) *log_ += name_ + ";";
    if (id == handles_ && code == CN_COMMAND) return TRUE;
    return next_ != nullptr && next_->OnCmdMsg(id, code, extra, info);
  }

 private:
  std::string name_;
  CCmdTarget* next_;
  std::string* log_;
  UINT handles_;
};

TEST(MessageMapTest, RoutingAsksEachTargetInTurn) {
  std::string log;
  CChained app("app", nullptr, &log, 4);
  CChained frame("frame", &app, &log, 3);
  CChained doc("document", &frame, &log, 2);
  CChained view("view", &doc, &log, 1);
  // Only the frame takes 3, so the app behind it is not asked. 5 belongs to no target and falls
  // off the end, where the null next_ turns into FALSE.
  EXPECT_TRUE(view.OnCmdMsg(3, CN_COMMAND, nullptr, nullptr));
  EXPECT_EQ(log, "view;document;frame;");
  log.clear();
  EXPECT_FALSE(view.OnCmdMsg(5, CN_COMMAND, nullptr, nullptr));
  EXPECT_EQ(log, "view;document;frame;app;");
}

TEST(MessageMapTest, DecliningHandlerLetsRoutingGoOn) {
  CTarget t;
  EXPECT_TRUE(t.OnCmdMsg(200, CN_COMMAND, nullptr, nullptr));
  t.decline = TRUE;
  EXPECT_FALSE(t.OnCmdMsg(200, CN_COMMAND, nullptr, nullptr));
  EXPECT_EQ(t.log, "maybe;maybe;");
}

// A friend of CTarget, because the map accessor is not public there.
struct MsgMapTest {
  static const AFX_MSGMAP* Map(const CTarget& t) { return CTarget::GetThisMessageMap(); }
};

TEST(MessageMapTest, PlainAndRegisteredMessages) {
  CTarget t;
  const AFX_MSGMAP* map = MsgMapTest::Map(t);
  AFX_MSGCALL call;
  LRESULT result = 0;
  call.wParam = 2;
  call.lParam = 3;
  call.result = &result;
  const AFX_MSGMAP_ENTRY* e = AfxFindMessageEntry(map, WM_APP + 1, 0, 0);
  ASSERT_NE(e, nullptr);
  // Calls the found entry directly, without a window; the handler's return value comes back
  // through call.result, here 2 + 3 = 5.
  e->pfn(&t, call);
  EXPECT_EQ(result, 5);
  // Before the message is registered its entry matches nothing (not message 0).
  EXPECT_EQ(AfxFindMessageEntry(map, 0, 0, 0), nullptr);
  registered_message = 0xC123;
  EXPECT_NE(AfxFindMessageEntry(map, 0xC123, 0, 0), nullptr);
  registered_message = 0;
}

}  // namespace
