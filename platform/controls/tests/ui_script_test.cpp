/*
 * Tests the script parser and the driver within the test process. The parser tests hand text to
 * Parse and check either the command list or the line number and a fragment of the message of the
 * first error. The driver tests build a UiScriptDriver from script text, then ask it for dialog
 * answers or turn its idle hook by hand, and afterwards compare the transcript file. Text changes
 * encoding on the way: scripts are UTF-8, parsed commands hold windows-1252, and the quoting for
 * the transcript goes back to UTF-8.
 */
#include "platform/controls/ui_script.h"

#include "platform/controls/message_box.h"
#include "platform/controls/ui_script_driver.h"
#include "platform/window/input.h"
#include "platform/window/window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using platform::ui_script::AddressAnswer;
using platform::ui_script::Op;
using platform::ui_script::Parse;
using platform::ui_script::ParseError;
using platform::ui_script::Script;

TEST(UiScriptParse, EveryCommandReadsWithItsArguments) {
  const std::string text =
      "# a comment, then a blank line\r\n"
      "\n"
      "timeout 250\r\n"
      "wait dialog 0x64\n"
      "  wait title \"Options \\\"A\\\"\"\n"
      "type 1001 \"a\\x41\\\\ \\u00e9\"\n";
  // \u is no escape: the parser must refuse it on line 6.
  Script script;
  ParseError error;
  EXPECT_FALSE(Parse(text, &script, &error));
  EXPECT_EQ(error.line, 6);
  EXPECT_NE(error.message.find("unknown escape"), std::string::npos) << error.message;

  const std::string good =
      "timeout 250\n"
      "wait dialog 0x64\n"
      "wait title \"Options \\\"A\\\"\"\n"
      "type 1001 \"a\\x41\\\\ Zo\xC3\xAB\"\n"
      "key ctrl+shift+f4\n"
      "check 12 off\n"
      "select 7 \"Blue\"\n"
      "select 7 2\n"
      "menu 1 32771\n"
      "box Yes\n"
      "popup dismiss\n"
      "file \"/tmp/a b.txt\"\n"
      "file cancel\n"
      "expect 9 \"\"\n"
      "expect 9 unchecked\n"
      "expect title \"T\"\n"
      "render \"page one.png\"\n"
      "doubleclick -1\n"
      "close\n"
      "clickat 200 0x93\n"
      "resize bottomright 40 -25\n";
  ASSERT_TRUE(Parse(good, &script, &error)) << error.line << ": " << error.message;
  const auto& c = script.commands;
  // The same script object was used for the refused text above, so exactly 21 commands also means
  // that nothing of that attempt remains.
  ASSERT_EQ(c.size(), 21u);
  EXPECT_EQ(c[0].op, Op::kTimeout);
  // All ops share the same fields, and the op decides their meaning: id is milliseconds here, a
  // template id for kWaitDialog and a virtual key code for kKey.
  EXPECT_EQ(c[0].id, 250);
  EXPECT_EQ(c[1].op, Op::kWaitDialog);
  EXPECT_EQ(c[1].id, 100);
  EXPECT_EQ(c[2].text, "Options \"A\"");
  EXPECT_EQ(c[3].text, "aA\\ Zo\xEB");  // UTF-8 in the script, windows-1252 in the command
  EXPECT_EQ(c[3].line, 4);
  // source keeps the line as it was written, escapes and UTF-8 included, while text holds the
  // decoded form.
  EXPECT_EQ(c[3].source, "type 1001 \"a\\x41\\\\ Zo\xC3\xAB\"");
  EXPECT_EQ(c[4].op, Op::kKey);
  // 0x73 is VK_F4. The two modifiers are separate bits in value, 1 | 2 = 3.
  EXPECT_EQ(c[4].id, 0x73);
  EXPECT_EQ(c[4].value, 3);
  EXPECT_FALSE(c[5].flag);
  // The form of the argument picks the op: a quoted text selects by text, a bare number selects by
  // row.
  EXPECT_EQ(c[6].op, Op::kSelectText);
  EXPECT_EQ(c[7].op, Op::kSelectRow);
  EXPECT_EQ(c[7].value, 2);
  // id is the menu's position and value the command id.
  EXPECT_EQ(c[8].id, 1);
  EXPECT_EQ(c[8].value, 32771);
  // 6 is IDYES, and the script writes "Yes", so answer names are read without regard to case.
  EXPECT_EQ(c[9].id, 6);
  EXPECT_EQ(c[10].op, Op::kPopup);
  // A dismissed popup is stored as command 0, which no real choice uses.
  EXPECT_EQ(c[10].id, 0);
  EXPECT_EQ(c[11].text, "/tmp/a b.txt");
  EXPECT_EQ(c[12].op, Op::kFileCancel);
  EXPECT_EQ(c[13].op, Op::kExpectText);
  EXPECT_EQ(c[14].op, Op::kExpectChecked);
  EXPECT_FALSE(c[14].flag);
  EXPECT_EQ(c[15].op, Op::kExpectTitle);
  EXPECT_EQ(c[16].text, "page one.png");
  // -1 is a valid control id for doubleclick, whereas clickat refuses it in the table of bad lines
  // below.
  EXPECT_EQ(c[17].id, -1);
  EXPECT_EQ(c[18].op, Op::kClose);
  EXPECT_EQ(c[19].op, Op::kClickAt);
  EXPECT_EQ(c[19].id, 200);
  // 0x93 is 9 * 16 + 3 = 147.
  EXPECT_EQ(c[19].value, 147);
  EXPECT_EQ(c[20].op, Op::kResize);
  EXPECT_EQ(c[20].edge, 8);  // WMSZ_BOTTOMRIGHT
  // For resize, id and value carry the horizontal and vertical change, and either may be negative.
  EXPECT_EQ(c[20].id, 40);
  EXPECT_EQ(c[20].value, -25);
}

TEST(UiScriptParse, QuotedTextsReadTheirEscapes) {
  struct Case {
    const char* quoted;  // as written in the script, between the quotes
    std::string text;
  };
  const Case cases[] = {
      {"Regards,\\r\\nJo", "Regards,\r\nJo"},
      {"a\\x0d\\x0ab", "a\r\nb"},
      {"col\\tcol", "col\tcol"},
      {"\\\"q\\\" \\\\", "\"q\" \\"},
      {"\\r", "\r"},
  };
  for (const Case& c : cases) {
    Script script;
    ParseError error;
    // Commands that act on a window need a wait before them, so each case opens with one and its
    // text is found in commands[1].
    ASSERT_TRUE(Parse(std::string("wait dialog 1\ntype 5 \"") + c.quoted + "\"\n", &script, &error))
        << c.quoted << ": " << error.message;
    ASSERT_EQ(script.commands.size(), 2u);
    EXPECT_EQ(script.commands[1].text, c.text) << c.quoted;
  }
}

TEST(UiScriptParse, ABadLineStopsTheScriptWithItsNumber) {
  struct Case {
    std::string text;
    int line;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"click 5\n", 1, "wait for one first"},
      {"wait dialog 1\nclik 5\n", 2, "unknown command"},
      {"wait dialog 0\n", 1, "template id"},
      {"wait dialog 70000\n", 1, "template id"},
      {"wait title \"\"\n", 1, "wait needs"},
      {"wait dialog 1\ntype 5 \"abc\n", 2, "closing quote"},
      {"wait dialog 1\ntype 5 abc\n", 2, "type needs"},
      {"wait dialog 1\ntype 5 \"a\\x4\"\n", 2, "two hex digits"},
      {"wait dialog 1\nrender \"../x.png\"\n", 2, "bare file name"},
      {"wait dialog 1\nrender \"a/b.png\"\n", 2, "bare file name"},
      {"wait dialog 1\nrender \"a\\\\b.png\"\n", 2, "bare file name"},
      {"wait dialog 1\nrender \"..\"\n", 2, "bare file name"},
      {"wait dialog 1\nrender \"\"\n", 2, "bare file name"},
      {"box maybe\n", 1, "box needs"},
      {"box 12\n", 1, "box needs"},
      {"timeout 0\n", 1, "timeout needs"},
      {"timeout 600001\n", 1, "timeout needs"},
      {"wait dialog 1\nkey hyper+x\n", 2, "unknown key"},
      {"wait dialog 1\nkey f13\n", 2, "unknown key"},
      {"wait dialog 1\ncheck 5 maybe\n", 2, "on or off"},
      {"wait dialog 1\nclick 99999999999999999999\n", 2, "control id"},
      {"wait dialog 1\nclick 5 6\n", 2, "control id"},
      {"wait dialog 1\nclose now\n", 2, "takes nothing"},
      {"wait dialog 1\nclickat 5\n", 2, "clickat needs"},
      {"wait dialog 1\nclickat -1 5\n", 2, "clickat needs"},
      {"clickat 5 5\n", 1, "wait for one first"},
      {"file \"\"\n", 1, "path"},
      {"wait dialog 1\nclick 5\x01\n", 2, "control character"},
      {"wait dialog 1\nmenu 64 100\n", 2, "menu needs"},
      {"wait dialog 1\nclick a\"b\n", 2, "quote inside"},
      {"\"wait\" dialog 1\n", 1, "starts with a word"},
      {"wait dialog 1\n" + std::string(5000, 'x') + "\n", 2, "too long"},
      {"address\n", 1, "address needs"},
      {"address maybe\n", 1, "address needs"},
      {"address to\n", 1, "address needs"},
      {"address \"\"\n", 1, "address needs"},
      {"address \"A\" fax \"B\"\n", 1, "address needs"},
      {"address fail 5\n", 1, "failure code"},
      {"address fail 0x100000000\n", 1, "failure code"},
      {"address fail\n", 1, "failure code"},
      {"details\n", 1, "details needs"},
      {"details yes\n", 1, "details needs"},
      {"resize right 5 5\n", 1, "wait for one first"},
      {"wait dialog 1\nresize middle 5 5\n", 2, "resize needs"},
      {"wait dialog 1\nresize left 5\n", 2, "resize needs"},
      {"wait dialog 1\nresize top \"5\" 5\n", 2, "resize needs"},
  };
  for (const auto& c : cases) {
    Script script;
    ParseError error;
    EXPECT_FALSE(Parse(c.text, &script, &error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_NE(error.message.find(c.says), std::string::npos) << c.text << ": " << error.message;
    EXPECT_TRUE(script.commands.empty());
  }
  Script script;
  ParseError error;
  // One byte over the size limit. Only the refusal is checked, not its line or message.
  EXPECT_FALSE(Parse(std::string(platform::ui_script::kMaxScriptBytes + 1, '#'), &script, &error));
}

TEST(UiScriptParse, RowExpectationsReadTheirRowAndTextOrCheck) {
  Script script;
  ParseError error;
  ASSERT_TRUE(
      Parse("wait dialog 1\nexpect 220 row 5 \"Caf\xC3\xA9\"\nexpect 220 row 0 unchecked\n"
            "expect 220 row 65535 checked\n",
            &script, &error))
      << error.message;
  // For row expectations id is the control, value the row, and either text or flag holds what is
  // expected. 65535 is accepted as a row, while 70000 below is not.
  const auto& c = script.commands;
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[1].op, Op::kExpectRowText);
  EXPECT_EQ(c[1].id, 220);
  EXPECT_EQ(c[1].value, 5);
  EXPECT_EQ(c[1].text, "Caf\xE9");
  EXPECT_EQ(c[2].op, Op::kExpectRowChecked);
  EXPECT_FALSE(c[2].flag);
  EXPECT_TRUE(c[3].flag);
  EXPECT_EQ(c[3].value, 65535);
  for (const char* bad :
       {"expect 220 row \"x\"\n", "expect 220 row -1 \"x\"\n", "expect 220 row 70000 checked\n",
        "expect 220 row 1 maybe\n", "expect 220 row 1\n", "expect 220 rows 1 \"x\"\n"}) {
    EXPECT_FALSE(Parse(bad, &script, &error)) << bad;
    EXPECT_EQ(error.line, 1) << bad;
    EXPECT_NE(error.message.find("expect"), std::string::npos) << bad << error.message;
  }
}

TEST(UiScriptParse, WaitForRowsReadsTheControlAndTheCount) {
  Script script;
  ParseError error;
  ASSERT_TRUE(Parse("wait dialog 1\nwait 1002 rows 12\n", &script, &error)) << error.message;
  ASSERT_EQ(script.commands.size(), 2u);
  EXPECT_EQ(script.commands[1].op, Op::kWaitRows);
  EXPECT_EQ(script.commands[1].id, 1002);
  EXPECT_EQ(script.commands[1].value, 12);
  // A count of 0 is refused, as are a missing count and a control id that is not a number.
  for (const char* bad : {"wait dialog 1\nwait 1002 rows 0\n", "wait dialog 1\nwait 1002 rows\n",
                          "wait dialog 1\nwait x rows 3\n"}) {
    EXPECT_FALSE(Parse(bad, &script, &error)) << bad;
    EXPECT_EQ(error.line, 2) << bad;
    EXPECT_NE(error.message.find("wait"), std::string::npos) << bad << error.message;
  }
  // Rows belong to a window: one is waited for first.
  EXPECT_FALSE(Parse("wait 1002 rows 3\n", &script, &error));
}

TEST(UiScriptParse, AddressAndDetailsAnswersRead) {
  Script script;
  ParseError error;
  // None of these lines needs a wait: they are answers kept for a dialog that comes later, not
  // actions on a window.
  ASSERT_TRUE(
      Parse("address ok\n"
            "address CANCEL\n"
            "address fail 0x80040111\n"
            "address \"Ann\" cc \"Bo \xC3\xABl\" \"Cy\" bcc \"Di\" to \"Ed\"\n"
            "details ok\n"
            "details cancel\n",
            &script, &error))
      << error.line << ": " << error.message;
  const auto& c = script.commands;
  ASSERT_EQ(c.size(), 6u);
  EXPECT_EQ(c[0].op, Op::kAddress);
  EXPECT_EQ(c[0].address, AddressAnswer::kAsGiven);
  EXPECT_EQ(c[1].address, AddressAnswer::kCancel);
  EXPECT_EQ(c[2].address, AddressAnswer::kFail);
  EXPECT_EQ(c[2].failure, 0x80040111UL);
  EXPECT_EQ(c[3].address, AddressAnswer::kPick);
  // Each pair is a MAPI recipient type, 1 for to, 2 for cc and 3 for bcc, with a name. A keyword
  // holds until the next one, so "Cy" is still cc; a name before any keyword, like "Ann", counts
  // as to.
  const std::vector<std::pair<unsigned long, std::string>> picks = {
      {1, "Ann"}, {2, "Bo \xEBl"}, {2, "Cy"}, {3, "Di"}, {1, "Ed"}};
  EXPECT_EQ(c[3].picks, picks);
  EXPECT_EQ(c[4].op, Op::kDetails);
  EXPECT_TRUE(c[4].flag);
  EXPECT_FALSE(c[5].flag);
}

// The script's answers reach the MAPI address-book dialogs as the C++ driver's would; a name the
// address book does not hold stops the script and the dialog takes its default.
TEST(UiScriptDriverAnswers, AddressAndDetailsDialogsGetTheScriptedAnswersInOrder) {
  // The process id keeps test processes that run at the same time out of each other's folder.
  const auto folder =
      std::filesystem::temp_directory_path() / ("kr_ui_script_ab_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string transcript = (folder / "transcript.txt").string();
  {
    // The driver lives in this inner block, so it is gone before the transcript is read back.
    platform::UiScriptDriver::Options options;
    options.script_name = "ab";
    options.transcript_path = transcript;
    platform::UiScriptDriver driver(
        "timeout 600000\n"
        "address cc \"bob\" \"ANN\"\n"
        "address cancel\n"
        "address fail 0x80040111\n"
        "address ok\n"
        "details cancel\n"
        "details ok\n"
        "address \"Nobody\"\n"
        "wait title \"never shown\"\n",
        options);
    // The answers are taken in one idle turn; the wait stays open (its limit is long).
    EXPECT_TRUE(driver.OnThreadIdle());
    // The last line waits for a title that never appears. That keeps the script open, so the
    // failure checked at the end comes from "Nobody" and not from the script running out.
    ASSERT_TRUE(driver.Running());

    platform::mapi::AddressDialogRequest request;
    request.caption = "Address Book";
    platform::mapi::AddressEntry ann{"\x01\x02", "Ann", "SMS", "+15550001", 1};
    platform::mapi::AddressEntry bob{"\x03", "Bob", "SMS", "+15550002", 1};
    platform::mapi::AddressEntry cy{"\x04", "Cy", "SMS", "+15550003", 3};
    // Scripted names are looked up in available, while current is what the dialog hands back when
    // it is accepted unchanged. Cy is only in current, so seeing him in a result means that no
    // names were picked.
    request.available = {ann, bob};
    request.current = {cy};

    // "bob" and "ANN" match whatever their case. The result follows the order in the script, not
    // that of available, and the cc keyword replaces the entries' own type 1 with 2.
    auto a = driver.AnswerAddress(request);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.failure, S_OK);
    ASSERT_EQ(a.chosen.size(), 2u);
    EXPECT_EQ(a.chosen[0].display_name, "Bob");
    EXPECT_EQ(a.chosen[0].entry_id, "\x03");
    EXPECT_EQ(a.chosen[0].recipient_type, 2u);
    EXPECT_EQ(a.chosen[1].display_name, "Ann");
    EXPECT_EQ(a.chosen[1].recipient_type, 2u);

    a = driver.AnswerAddress(request);
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.chosen.empty());
    // A cancelled dialog and a failed one both have ok false; only failure tells them apart, S_OK
    // here and the scripted code in the next answer.
    EXPECT_EQ(a.failure, S_OK);

    a = driver.AnswerAddress(request);
    EXPECT_FALSE(a.ok);
    // The failure code is a signed HRESULT, so it is cast before being compared with an unsigned
    // constant.
    EXPECT_EQ(static_cast<std::uint32_t>(a.failure), 0x80040111u);

    a = driver.AnswerAddress(request);
    EXPECT_TRUE(a.ok);
    ASSERT_EQ(a.chosen.size(), 1u);
    EXPECT_EQ(a.chosen[0].display_name, "Cy");
    EXPECT_EQ(a.chosen[0].recipient_type, 3u);

    platform::mapi::DetailsRequest details{ann};
    // Details answers wait apart from the address answers: the first two calls take "cancel" and
    // "ok" although an address line is still unused.
    EXPECT_FALSE(driver.AnswerDetails(details));
    EXPECT_TRUE(driver.AnswerDetails(details));
    EXPECT_TRUE(driver.AnswerDetails(details));  // unanswered: OK

    a = driver.AnswerAddress(request);  // "Nobody": the default, and the script stops
    EXPECT_TRUE(a.ok);
    ASSERT_EQ(a.chosen.size(), 1u);
    EXPECT_EQ(a.chosen[0].display_name, "Cy");
    EXPECT_TRUE(driver.Failed());
  }
  std::ifstream in(transcript);
  // The extra parentheses round the first iterator keep C++ from reading this line as the
  // declaration of a function.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The number before each name is its recipient type, so both picks show 2 for cc.
  EXPECT_NE(text.find("-> ok [2:\"Bob\", 2:\"Ann\"] (scripted)"), std::string::npos) << text;
  EXPECT_NE(text.find("-> fail 0x80040111 (scripted)"), std::string::npos) << text;
  EXPECT_NE(text.find("details \"Ann\" -> cancel (scripted)"), std::string::npos) << text;
  EXPECT_NE(text.find("no entry named \"Nobody\""), std::string::npos) << text;
  std::filesystem::remove_all(folder);
}

// A program may ask before its first loop idles: the answer lines at the head of the script are
// taken then, and answers stay good after the script's last line.
TEST(UiScriptDriverAnswers, AnswersAtTheHeadAreTakenBeforeAnyTurnAndStayGoodAfterTheEnd) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("kr_ui_script_head_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  platform::UiScriptDriver::Options options;
  options.transcript_path = (folder / "transcript.txt").string();
  // No idle turn is ever run in this test, so the three lines can only be taken by the first
  // question itself.
  platform::UiScriptDriver driver("address cancel\nbox no\ndetails cancel\n", options);
  platform::mapi::AddressDialogRequest request;
  request.current = {platform::mapi::AddressEntry{"\x01", "Ann", "SMS", "+15550001", 1}};
  EXPECT_FALSE(driver.AnswerAddress(request).ok);
  // Asking for an address took the box and details lines along with its own, and the script ended
  // with them still waiting to be used.
  EXPECT_FALSE(driver.Running()) << "every line taken";
  EXPECT_FALSE(driver.Failed());
  platform::MessageBoxRequest box;
  // With MB_YESNO the box has a No button; an answer that the box does not offer would give way to
  // its default.
  box.style = MB_YESNO;
  EXPECT_EQ(driver.AnswerMessageBox(box), IDNO);
  EXPECT_FALSE(driver.AnswerDetails(platform::mapi::DetailsRequest{request.current[0]}));
  EXPECT_TRUE(driver.AnswerAddress(request).ok) << "nothing left: the default";
  std::filesystem::remove_all(folder);
}

// "resize" drags the waited window's sizing border as a user would; a window without one stops
// the script with a clear line.
TEST(UiScriptDriverResize, ASizableWindowGrowsAndAFixedOneStopsTheScript) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("kr_ui_script_resize_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string transcript = (folder / "transcript.txt").string();
  WNDCLASSA wc{};
  wc.lpfnWndProc = &DefWindowProcA;
  wc.lpszClassName = "KrScriptSizable";
  RegisterClassA(&wc);
  // Both windows share one class, size and position and differ only in title and in WS_THICKFRAME,
  // the style that gives a window its sizing border.
  HWND sizable = CreateWindowExA(0, "KrScriptSizable", "Sizable one",
                                 WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_THICKFRAME, 10, 20, 200,
                                 150, nullptr, nullptr, nullptr, nullptr);
  HWND fixed =
      CreateWindowExA(0, "KrScriptSizable", "Fixed one", WS_POPUP | WS_VISIBLE | WS_CAPTION, 10, 20,
                      200, 150, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(sizable && fixed);
  {
    platform::UiScriptDriver::Options options;
    options.transcript_path = transcript;
    platform::UiScriptDriver driver(
        "wait title \"Sizable one\"\nresize bottomright 30 -20\nwait title \"Fixed one\"\n"
        "resize right 5 0\n",
        options);
    // Turns the idle hook by hand, as there is no message loop here. The cap of 100 turns ends the
    // test even if the script never finishes.
    for (int turn = 0; turn < 100 && driver.Running(); ++turn) driver.OnThreadIdle();
    // Failure is the expected end: the first resize succeeds and the one on "Fixed one" stops the
    // script.
    EXPECT_TRUE(driver.Failed());
  }
  RECT rect{};
  GetWindowRect(sizable, &rect);
  // The drag of 30 and -20 at the bottom right corner gives 200 + 30 = 230 and 150 - 20 = 130.
  EXPECT_EQ(rect.right - rect.left, 230);
  EXPECT_EQ(rect.bottom - rect.top, 130);
  GetWindowRect(fixed, &rect);
  // The refused resize must not have moved anything: 5 more would have made it 205.
  EXPECT_EQ(rect.right - rect.left, 200);
  std::ifstream in(transcript);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("no sizing border"), std::string::npos) << text;
  // Left open, these windows would outlive the test and could be found by others in the same
  // process.
  DestroyWindow(sizable);
  DestroyWindow(fixed);
  std::filesystem::remove_all(folder);
}

TEST(UiScriptParse, TranscriptQuotesEscapeWhatWouldBreakALine) {
  // Quotes and backslashes get a backslash, the newline and the byte 1 become \n and \x01, and
  // 0xE9 turns from windows-1252 into the UTF-8 pair C3 A9.
  EXPECT_EQ(platform::ui_script::Quote("a\"b\\c\nd\x01\xE9"), "\"a\\\"b\\\\c\\nd\\x01\xC3\xA9\"");
  // The second argument says that the text is UTF-8 already. Without it the two bytes would be
  // taken for two windows-1252 characters and come out as four bytes.
  EXPECT_EQ(platform::ui_script::Quote("\xC3\xA9", true), "\"\xC3\xA9\"");
}

}  // namespace
