/*
 * Checks what message boxes return when no user is there to press a button. A ScriptedInteractions
 * object is the interaction provider while it lives: it hands out queued answers, records the
 * boxes and counts those it had no usable answer for. Without a script, or without a fitting
 * answer, the default button is returned, and an unknown style fails before the box is recorded.
 * The same object queues actions that RunModalIdleHook runs, so it must exist before the first box
 * or idle call a test wants to see.
 */
#include <gtest/gtest.h>

#include "platform/base/errors.h"
#include "platform/controls/interaction.h"
#include "platform/controls/message_box.h"
#include "platform/testing/sandbox.h"

namespace {

class MessageBoxTest : public platform::testing::SandboxTest {};

TEST_F(MessageBoxTest, ScriptedAnswersAreGivenInOrderAndBoxesRecorded) {
  platform::ScriptedInteractions script;
  script.AnswerNextBox(IDNO);
  script.AnswerNextBox(IDRETRY);
  EXPECT_EQ(MessageBoxA(nullptr, "Delete the message?", "Korvanta", MB_YESNO | MB_ICONQUESTION),
            IDNO);
  EXPECT_EQ(MessageBoxExA(nullptr, "Send failed", "Korvanta", MB_RETRYCANCEL | MB_ICONERROR, 0),
            IDRETRY);
  const auto boxes = script.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Delete the message?");
  EXPECT_EQ(boxes[0].caption, "Korvanta");
  EXPECT_EQ(boxes[0].style, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(boxes[1].style, MB_RETRYCANCEL | MB_ICONERROR);
  // Both answers named a button of their box, so neither box fell back to its default.
  EXPECT_EQ(script.Unscripted(), 0);
}

// MB_DEFBUTTONn picks by position in the box's own button order. Yes, No, Cancel with
// MB_DEFBUTTON2 gives IDNO, and with MB_DEFBUTTON3 gives IDCANCEL.
TEST_F(MessageBoxTest, WithoutAnAnswerTheDefaultButtonIsChosen) {
  struct Case {
    UINT style;
    int expected;
  } cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_DEFBUTTON3, IDYES},  // past the last button: the first
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
      {MB_RETRYCANCEL | MB_ICONWARNING, IDRETRY},
      {MB_CANCELTRYCONTINUE | MB_DEFBUTTON2, IDTRYAGAIN},
  };
  for (const auto& c : cases) {
    // No provider: the default answer and a log line.
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", c.style), c.expected) << std::hex << c.style;
  }
  platform::ScriptedInteractions script;
  script.AnswerNextBox(IDOK);  // not a button of a yes/no box
  EXPECT_EQ(MessageBoxA(nullptr, "t", nullptr, MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "t", nullptr, MB_OKCANCEL), IDOK);
  // The misfit IDOK is used up by the first box and not kept for the second. IDOK is also the
  // second box's default, so only this count of 2 shows that it was unscripted.
  EXPECT_EQ(script.Unscripted(), 2);
  EXPECT_EQ(script.Boxes()[0].caption, "Error") << "a null caption";
}

TEST_F(MessageBoxTest, UnknownStylesFailLoudly) {
  platform::ScriptedInteractions script;
  // The low four bits choose the set of buttons and the known sets end at 6, so 7 and 15 name
  // none. The third value has a valid set but an unknown high bit.
  for (UINT style : {0x7u, 0x0Fu, MB_OK | 0x80000000u}) {
    // A marker value, so the error checked below must come from this very call.
    SetLastError(0xdeadbeef);
    EXPECT_EQ(MessageBoxA(nullptr, "t", "c", style), 0) << std::hex << style;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  EXPECT_TRUE(script.Boxes().empty());
}

TEST_F(MessageBoxTest, WideTextsArriveInWindows1252) {
  platform::ScriptedInteractions script;
  const char16_t text[] = u"Pris: 10\u20ac \u00e5r \u4e2d";
  EXPECT_EQ(MessageBoxW(nullptr, reinterpret_cast<LPCWSTR>(text), u"Info", MB_OK), IDOK);
  ASSERT_EQ(script.Boxes().size(), 1u);
  // The euro sign becomes 0x80 and U+00E5 becomes 0xE5. U+4E2D has no place in Windows-1252 and
  // turns into a question mark.
  EXPECT_EQ(script.Boxes()[0].text, "Pris: 10\x80 \xe5r ?");
  EXPECT_EQ(script.Boxes()[0].caption, "Info");
}

TEST_F(MessageBoxTest, ModalIdleRunsOneScriptedActionPerCall) {
  platform::RunModalIdleHook(nullptr);  // nobody there: nothing happens
  platform::ScriptedInteractions script;
  std::vector<HWND> seen;
  script.OnNextIdle([&](HWND h) { seen.push_back(h); });
  // A box opened from within an idle action is answered and recorded like any other.
  script.OnNextIdle([&](HWND) { MessageBoxA(nullptr, "from idle", "c", MB_OK); });
  // The handle is only passed on to the actions, so it need not belong to a window.
  HWND fake = reinterpret_cast<HWND>(0x1234);
  platform::RunModalIdleHook(fake);
  platform::RunModalIdleHook(fake);
  platform::RunModalIdleHook(fake);
  EXPECT_EQ(seen, std::vector<HWND>{fake});
  EXPECT_EQ(script.Boxes().size(), 1u);
  // The third call finds the queue empty but still counts. The call with nullptr at the top does
  // not, as the script did not exist yet.
  EXPECT_EQ(script.IdleCalls(), 3);
}

TEST_F(MessageBoxTest, TheScriptIsInForceOnlyForItsLifetime) {
  {
    platform::ScriptedInteractions script;
    EXPECT_EQ(platform::GetInteractionProvider(), &script);
  }
  EXPECT_EQ(platform::GetInteractionProvider(), nullptr);
}

}  // namespace
