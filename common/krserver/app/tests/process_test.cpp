// The KrServer program as separate processes: its command line, registration read back from the
// registry, and the engine's objects reached over COM through the typed proxies.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/krserver/app/EngineEventSink.h"
#include "common/krserver/app/KrServerInterfaces.h"
#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/KrMessage/CMsgRecipient.h"
#include "platform/com/com_runtime.h"
#include "platform/com/oleauto.h"
#include "platform/framework/atl_base.h"
#include "platform/framework/atl_connection_points.h"
#include "platform/registry/registry.h"
#include "platform/sync/processes.h"
#include "platform/sync/waits.h"
#include "platform/testing/sandbox.h"
#include "platform/window/broker.h"
#include "platform/window/window.h"

namespace {

using platform::com::AnsiFromBstr;

// The value InstallRoot under this key tells the program where to write its language file.
// SetString opens it below HKEY_CURRENT_USER, so the string carries no root name, unlike the paths
// given to KeyExists and Value.
constexpr const char* kRoot = "Software\\Korvanta\\OutlookAddin\\2.0";
constexpr const char* kAppClsidKey =
    "HKEY_CLASSES_ROOT\\CLSID\\{30749162-A842-4802-A4C4-EBE16D8A115A}";

// The code stays -1 when the program could not be started or did not exit normally, so a check for
// 0 fails in both cases, and a check for non-zero alone would not tell them from a real failure.
struct ProgramRun {
  int code = -1;
  std::string output;  // stdout and stderr
};

// Runs a program to its end with its output captured.
ProgramRun RunProgram(const std::string& arguments, const std::string& program = KR_SERVER_BINARY) {
  ProgramRun run;
  // The quotes keep a program path with spaces as one shell word. The arguments stay unquoted, so
  // "-RegServer /x" reaches the program as two arguments. The redirection sends error text down
  // the same pipe.
  const std::string line = "'" + program + "' " + arguments + " 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  // Reading to the end of the pipe comes first, because a child with much output would otherwise
  // block on a full pipe. pclose then waits for the child and gives a wait status, not an exit
  // code; a child ended by a signal becomes -1.
  const int status = pclose(pipe);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The key counts as present when its export succeeds; the exported text itself is thrown away.
bool KeyExists(const std::string& path) {
  std::string text;
  return platform::ExportRegText(path, &text) == 0;
}

// Returns the key's export as registry-file text for the caller to search. The status is dropped
// here, so a test that has to tell a missing key from other content uses KeyExists.
std::string Value(const std::string& path) {
  std::string text;
  platform::ExportRegText(path, &text);
  return text;
}

// Has to return void because ASSERT_EQ leaves the function with a plain return. A failed assertion
// therefore ends this helper and marks the test as failed, but the calling test goes on.
void SetString(const std::string& key, const char* name, const std::string& value) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &k, nullptr),
            ERROR_SUCCESS);
  // The size counts the terminating zero, as REG_SZ data requires: a path of 12 characters is
  // written as 13 bytes.
  RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(k);
}

// The sandbox base supplies the sandbox_ member, from which the tests take their temp and install
// paths.
class ServerProcessTest : public platform::testing::SandboxTest {};

// Both spellings run in one sandbox with no unregistration between them, so the second pass also
// shows that registering over existing keys succeeds and leaves them complete.
TEST_F(ServerProcessTest, RegServerInEitherSpellingWritesTheKeysAndServesNothing) {
  for (const char* token : {"/RegServer", "-regserver"}) {
    const ProgramRun run = RunProgram(token);
    EXPECT_EQ(run.code, 0) << token << run.output;
    const std::string clsid = Value(kAppClsidKey);
    EXPECT_NE(clsid.find("@=\"CKrApplication Class\""), std::string::npos) << clsid;
    EXPECT_NE(clsid.find("\"AppID\"=\"{53F44567-BF0F-4C1D-BC4C-83B3AC30DB7D}\""),
              std::string::npos);
    // The searched text spans a line break on purpose: the end of the section heading followed
    // directly by its default value. This ties the program path to LocalServer32; the path alone
    // could match under another subkey.
    EXPECT_NE(clsid.find("LocalServer32]\n@=\"" KR_SERVER_BINARY "\""), std::string::npos) << clsid;
    EXPECT_NE(clsid.find("VersionIndependentProgID]\n@=\"KrServer.CKrApplication\""),
              std::string::npos);
    // The name without a version leads to the current one through CurVer. Clients such as the COM
    // tests below create the object by the versionless name.
    EXPECT_NE(Value("HKEY_CLASSES_ROOT\\KrServer.CKrApplication")
                  .find("CurVer]\n@=\"KrServer.CKrApplication.1\""),
              std::string::npos);
    EXPECT_TRUE(KeyExists("HKEY_CLASSES_ROOT\\KrServer.KrOptions.1"));
    EXPECT_TRUE(KeyExists("HKEY_CLASSES_ROOT\\KrServer.KrCMessage\\CLSID"));
    EXPECT_TRUE(KeyExists("HKEY_CLASSES_ROOT\\CLSID\\{E08F1AC5-C833-4A42-BD54-25AED83F99F0}"));
    EXPECT_TRUE(KeyExists(
        "HKEY_CLASSES_ROOT\\CLSID\\{93514B45-7258-4068-9341-187D3DEBF8AF}\\Programmable"));
    EXPECT_NE(Value("HKEY_CLASSES_ROOT\\AppID\\KrServer.EXE")
                  .find("\"AppID\"=\"{53F44567-BF0F-4C1D-BC4C-83B3AC30DB7D}\""),
              std::string::npos);
    EXPECT_NE(Value("HKEY_CLASSES_ROOT\\TypeLib\\{765B83D7-B1EA-4D49-A40E-265036831411}")
                  .find("KrServer 1.0 Type Library"),
              std::string::npos);
    EXPECT_TRUE(KeyExists("HKEY_CLASSES_ROOT\\Interface\\{47538B9D-027C-4F78-A55F-D81C3B182A55}"));
    // A registration run opens no session log: nothing was served.
    EXPECT_FALSE(std::filesystem::exists(sandbox_.Path("temp") + "/Korvanta/KrCore0.htm"));
  }
}

// The run still exits with 0, so the exit code cannot show that the token was ignored. The missing
// keys are the evidence.
TEST_F(ServerProcessTest, AFurtherSwitchAfterTheTokenMatchesNothing) {
  const ProgramRun run = RunProgram("-RegServer /x");
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_FALSE(KeyExists(kAppClsidKey));
  EXPECT_FALSE(KeyExists("HKEY_CLASSES_ROOT\\KrServer.CKrApplication"));
}

// Registering first gives the later absence checks their meaning, since in a registry without
// these keys they would pass even if -UnregServer did nothing. AppID and CLSID must stay because
// other programs keep their registrations under them too.
TEST_F(ServerProcessTest, UnregServerRemovesTheClassesAndKeepsTheParentKeys) {
  ASSERT_EQ(RunProgram("/RegServer").code, 0);
  const ProgramRun run = RunProgram("-UnregServer");
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_FALSE(KeyExists(kAppClsidKey));
  EXPECT_FALSE(KeyExists("HKEY_CLASSES_ROOT\\KrServer.KrOptions"));
  EXPECT_FALSE(KeyExists("HKEY_CLASSES_ROOT\\KrServer.KrCMessage.1"));
  EXPECT_FALSE(KeyExists("HKEY_CLASSES_ROOT\\AppID\\KrServer.EXE"));
  EXPECT_FALSE(KeyExists("HKEY_CLASSES_ROOT\\TypeLib\\{765B83D7-B1EA-4D49-A40E-265036831411}"));
  EXPECT_TRUE(KeyExists("HKEY_CLASSES_ROOT\\AppID"));
  EXPECT_TRUE(KeyExists("HKEY_CLASSES_ROOT\\CLSID"));
}

TEST_F(ServerProcessTest, GenLangWritesTheTemplateIntoTheInstallRoot) {
  const std::string install = sandbox_.Path("install");
  std::filesystem::create_directories(install);
  // The program runs as a process of its own, so the folder is handed over through the registry
  // and must be stored before the run starts.
  SetString(kRoot, "InstallRoot", install);
  const ProgramRun run = RunProgram("-GenLang");
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_NE(run.output.find("Done generating langfile."), std::string::npos) << run.output;
  EXPECT_FALSE(platform::testing::ReadFile(install + "/zu.lang").empty());
  // Generating the language file must not register the server as a side effect.
  EXPECT_FALSE(KeyExists(kAppClsidKey));
}

TEST_F(ServerProcessTest, GenLangIntoAnUnwritableInstallRootFails) {
  // A file where the folder should be: no user, root included, can write below it.
  const std::string install = sandbox_.Path("install");
  // The install root now exists as a plain file, so creating zu.lang below it has to fail. The run
  // must report that in both the exit code and the output.
  platform::testing::WriteFile(install, "not a folder");
  SetString(kRoot, "InstallRoot", install);
  const ProgramRun run = RunProgram("-GenLang");
  EXPECT_NE(run.code, 0) << run.output;
  EXPECT_NE(run.output.find("Failed to generate langfile."), std::string::npos) << run.output;
}

// Adds a registered server and an initialised COM library to the process tests, with helpers to
// find the engine's process, wait for its end and build a message.
class ServerComTest : public ServerProcessTest {
 protected:
  void SetUp() override {
    RegisterKrServerInterfaces();
    // Registration has to precede the first CoCreateInstance, which looks up the class and its
    // server program by name in the registry. A failed assertion here keeps the test body from
    // running.
    ASSERT_EQ(RunProgram("/RegServer").code, 0);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  void TearDown() override { CoUninitialize(); }

  // The engine's process, found by the window the engine shows while initialised.
  static DWORD EnginePid() {
    // The null class name matches a window of whatever class, so the title alone decides. With no
    // such window the result is 0, which the caller checks for.
    HWND gui = FindWindowA(nullptr, "KrGUIManagementWindow");
    DWORD pid = 0;
    if (gui != nullptr) GetWindowThreadProcessId(gui, &pid);
    return pid;
  }
  static void ExpectEnds(DWORD pid) {
    // SYNCHRONIZE is the one right that waiting needs. The wait is limited to 60000 ms, one
    // minute, so an engine that never ends fails the test instead of hanging it.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) return;  // already gone
    EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0) << "engine " << pid << " runs";
    CloseHandle(process);
  }
  // Two envelopes built here differ in their entry id alone. The test adds "E1" and uses "E9" as
  // the message the cache does not know.
  static std::string Envelope(const std::string& entryId) {
    CKrMessage m;
    m.SetEntryId(entryId);
    m.SetText("over the wire");
    m.SetSenderMsisdn("+4790000000");
    m.AddRecipient(new CMsgRecipient("Ann", "+4790000001", "+4790000001", 0, "", ""), 0);
    m.SetStatus(MSGSTATUS_PENDING, 1);
    return m.GetXmlText();
  }
};

TEST_F(ServerComTest, EveryMethodTravelsThroughTheTypedProxies) {
  // The engine it starts answers its options sheet, delivery status, about dialog and managers
  // as a user would, in the order the calls below open them.
  const std::string script = sandbox_.Path("engine.uiscript");
  platform::testing::WriteFile(script,
                               "wait title \"Options\"\nclick 2\n"
                               "wait dialog 221\nclick 2\n"
                               "wait dialog 226\nclick 1\n"
                               "wait title \"Manage Signatures\"\nclick 2\n"
                               "wait title \"Manage Templates\"\nclick 2\n");
  // Both variables must be set before the engine is created below, because a new process takes
  // over its environment at launch and does not see later changes.
  setenv("KR_UI_SCRIPT", script.c_str(), 1);
  setenv("KR_UI_TRANSCRIPT", sandbox_.Path("engine.transcript").c_str(), 1);
  // Declared outside the block because it is needed after the block ends. Leaving the block
  // releases the proxies, and only then can the wait for the engine's end succeed.
  DWORD pid = 0;
  {
    CComPtr<ICKrApplication> app;
    ASSERT_EQ(app.CoCreateInstance("KrServer.CKrApplication", nullptr, CLSCTX_LOCAL_SERVER), S_OK);
    // Without an install root the core cannot start; the cache and the GUI window can.
    CComBSTR root(""), name("OutlookAddin"), version("4.6.0");
    EXPECT_EQ(app->Initialize(root, name, version), static_cast<HRESULT>(0x8000401D));
    pid = EnginePid();
    EXPECT_NE(pid, 0u);
    // A different process id proves that the calls cross a process boundary and are not served by
    // an object inside the test itself.
    EXPECT_NE(pid, static_cast<DWORD>(getpid()));

    CComBSTR envelope(Envelope("E1").c_str());
    CComBSTR unknown(Envelope("E9").c_str());
    CComBSTR number("08123456");
    CComBSTR empty("");
    // Copies the pointer, not the text, so guid and empty name the same string. SetStatus gets the
    // address of guid, and the comparison after the table shows whether that pointer was replaced.
    BSTR guid = empty;
    // The starting value is one the test never expects, so a GetMsgCount that returns S_OK without
    // writing the count is noticed.
    ULONG count = 77;
    BSTR out = nullptr;
    // The calls run while the table is being filled, and a braced list is evaluated from left to
    // right, so the row order is the call order. AddMsg must stay ahead of GetMsgCount for the
    // count to be 1. Moving a row changes the state that later rows meet.
    struct Row {
      const char* call;
      HRESULT got;
      HRESULT expected;
    } rows[] = {
        {"AddMsg", app->AddMsg(envelope, VARIANT_FALSE), S_OK},
        {"GetMsgCount", app->GetMsgCount(&count), S_OK},
        {"IsIdle", app->IsIdle(), S_FALSE},
        {"FindMsg", app->FindMsg(unknown, &out), 2},
        {"ModifyMsg", app->ModifyMsg(envelope, 0x10, &out), E_INVALIDARG},
        {"SetStatus", app->SetStatus(0, 0, &guid, MSGSTATUS_ERROR), E_FAIL},
        {"GetMsgByGuid", app->GetMsgByGuid(empty, &out), E_FAIL},
        {"TranslateToMSISDN", app->TranslateToMSISDN(number, &out), E_FAIL},
        {"IsRegistered", app->IsRegistered(), S_FALSE},
        {"NotifyCore", app->NotifyCore(0), E_FAIL},
        {"CommitTransaction", app->CommitTransaction(), E_FAIL},
        {"QueryAccountStatus", app->QueryAccountStatus(), E_FAIL},
        {"Register", app->Register(VARIANT_FALSE), E_FAIL},
        {"PersistMessages", app->PersistMessages(), S_OK},
        {"DelMsg", app->DelMsg(unknown, VARIANT_FALSE), app->DelMsg(unknown, VARIANT_FALSE)},
        {"RemoveMsgFromCache", app->RemoveMsgFromCache(unknown, 0x04),
         app->RemoveMsgFromCache(unknown, 0x04)},
    };
    // A mismatch does not stop the loop, so one run reports each wrong row under its call name.
    for (const Row& row : rows) EXPECT_EQ(row.got, row.expected) << row.call;
    // The GUID went in by pointer and the caller's text is still its own.
    EXPECT_EQ(guid, static_cast<BSTR>(empty));
    // One envelope was added and the unknown one never was, so the 77 must have become 1.
    EXPECT_EQ(count, 1u);
    // The calls in the table that take this output pointer are expected to return something other
    // than S_OK, and they must leave it null, so there is nothing to free.
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(app->GetMsg(0, &out), S_OK);
    EXPECT_NE(AnsiFromBstr(out).find("over the wire"), std::string::npos);
    // The returned string belongs to the caller. It is freed and the pointer reset before the next
    // call, so that no stale address is passed in.
    SysFreeString(out);
    out = nullptr;
    // Removing hands back the stored message text, again for the caller to free.
    ASSERT_EQ(app->RemoveMsg(envelope, 0x04, &out), S_OK);
    EXPECT_NE(AnsiFromBstr(out).find("over the wire"), std::string::npos);
    SysFreeString(out);

    CComPtr<IKrOptions> options;
    ASSERT_EQ(options.CoCreateInstance("KrServer.KrOptions", nullptr, CLSCTX_LOCAL_SERVER), S_OK);
    // As above, the calls run in row order, and here the UI script depends on it. Its five steps
    // answer the options sheet, delivery status, about dialog, signature manager and template
    // manager in that order; swapping two of those rows would leave the engine waiting for the
    // wrong window.
    struct OptionRow {
      const char* call;
      HRESULT got;
      HRESULT expected;
    } optionRows[] = {
        {"ShowOptions", options->ShowOptions(0), E_FAIL},
        {"ShowEmailNotifications", options->ShowEmailNotifications(0), E_FAIL},
        {"ShowDeliveryStatus", options->ShowDeliveryStatus(0, envelope), E_FAIL},
        {"ShowAbout", options->ShowAbout(0), E_FAIL},
        {"ShowUsageReminder", options->ShowUsageReminder(0, VARIANT_FALSE), S_OK},
        {"ShowSignatureManager", options->ShowSignatureManager(0), E_FAIL},
        {"ShowTemplateManager", options->ShowTemplateManager(0), E_FAIL},
        {"ShowClientUpdate", options->ShowClientUpdate(0, VARIANT_TRUE), E_FAIL},
        {"TryClientUpdateResult", options->TryClientUpdateResult(0), E_FAIL},
    };
    for (const OptionRow& row : optionRows) EXPECT_EQ(row.got, row.expected) << row.call;

    CComPtr<IKrCMessage> message;
    ASSERT_EQ(message.CoCreateInstance("KrServer.KrCMessage", nullptr, CLSCTX_LOCAL_SERVER), S_OK);
    VARIANT value;
    VariantInit(&value);
    // The value goes in as VT_INT and is expected back as VT_I4, so a reader must use lVal and not
    // rely on getting the same type tag it stored.
    value.vt = VT_INT;
    value.intVal = 42;
    EXPECT_EQ(message->SetProperty(10, &value), S_OK);
    VARIANT read;
    VariantInit(&read);
    ASSERT_EQ(message->GetProperty(10, &read), S_OK);
    EXPECT_EQ(read.vt, VT_I4);
    EXPECT_EQ(read.lVal, 42);
    // Starts at -1 so that the expected 0 has to be written by the call.
    LONG final = -1;
    EXPECT_EQ(message->HasFinalStatus(&final), S_OK);
    EXPECT_EQ(final, 0);

    // The proxy stays valid after UnInitialize, but the object refuses work: the same GetMsgCount
    // that gave S_OK earlier now gives E_FAIL.
    EXPECT_EQ(app->UnInitialize(), S_OK);
    EXPECT_EQ(app->GetMsgCount(&count), E_FAIL);
  }
  // A served run keeps its session log.
  EXPECT_TRUE(std::filesystem::exists(sandbox_.Path("temp") + "/Korvanta/KrCore0.htm"));
  // Every client gone: the engine ends by itself after its idle time.
  ExpectEnds(pid);
  // The variables belong to the test process, so an engine started by a later test would inherit
  // the script if they stayed.
  unsetenv("KR_UI_SCRIPT");
  unsetenv("KR_UI_TRANSCRIPT");
  // The transcript is read after the wait for the engine's end, when nothing more can be added to
  // it. The closing entry shows that the script ran through all its steps.
  EXPECT_NE(platform::testing::ReadFile(sandbox_.Path("engine.transcript")).find("script done"),
            std::string::npos);
}

// Connection cookies serve as the evidence here: two clients reaching one object draw consecutive
// numbers, while separate objects would each start again at 1.
TEST_F(ServerComTest, TwoProcessesShareOneApplicationObject) {
  CComPtr<ICKrApplication> app;
  ASSERT_EQ(app.CoCreateInstance("KrServer.CKrApplication", nullptr, CLSCTX_LOCAL_SERVER), S_OK);
  CComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(
      app->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)),
      S_OK);
  CComPtr<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(DIID__ICKrApplicationEvents, &point), S_OK);
  // The sink lives on the stack, so the connection has to be removed before the test returns.
  EngineEventSink sink;  // the engine never raises its event
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  EXPECT_EQ(cookie, 1u);
  // The other process's connection is the second one of the same object.
  const ProgramRun other = RunProgram("", KR_APP_CLIENT);
  EXPECT_EQ(other.code, 0) << other.output;
  EXPECT_NE(other.output.find("cookie 2"), std::string::npos) << other.output;
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
  // The first Unadvise used up the cookie, so repeating it must be refused and not reported as a
  // success.
  EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
}

}  // namespace
