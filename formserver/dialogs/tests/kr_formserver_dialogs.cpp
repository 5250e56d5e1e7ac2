// kr_formserver_dialogs: opens one of the form server's dialogs on fixture data, for UI scripts
// (KR_UI_SCRIPT) and the gallery. Runs in the sandbox root of KR_ROOT with an install root made of
// the data files and pictures; ends when the dialog ends and prints its result.
//
//   kr_formserver_dialogs <name>
//
// The names are those of the table below; a new dialog is one more row.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/shared/KrMessage/CKrMessage.h"
#include "common/shared/MapiUtils/KrMAPIUtility.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/MapiUtils/TidyMAPIBuffer.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/recipient/CRecipientList.h"
#include "common/shared/xlist/select_numbers_ids.h"
#include "formserver/dialogs/CCheckNames.h"
#include "formserver/dialogs/CDlgDuration.h"
#include "formserver/dialogs/CDlgMessageStatus.h"
#include "formserver/dialogs/CDlgMsgOptionsMMS.h"
#include "formserver/dialogs/CDlgMsgOptionsSMS.h"
#include "formserver/dialogs/KrInformationWindow.h"
#include "formserver/dialogs/tests/DialogFixtures.h"
#include "formserver/frame/CMainFrame.h"
#include "formserver/resources/resource.h"
#include "platform/base/filetime.h"
#include "platform/framework/afx_app.h"
#include "platform/framework/atl_base.h"
#include "platform/mapi/fixture.h"
#include "platform/mapi/mapi_testing.h"

namespace {

class CProbeApp : public CWinApp {
 public:
  CProbeApp() : CWinApp("kr_formserver_dialogs") {}
};

int Fail(const std::string& what) {
  std::fprintf(stderr, "kr_formserver_dialogs: %s\n", what.c_str());
  return 2;
}

// Schedule Message for a message already scheduled for tomorrow morning.
int RunSchedule() {
  CDlgMsgOptionsSMS dialog;
  const COleDateTime now = COleDateTime::GetCurrentTime();
  const COleDateTime tomorrow = now + COleDateTimeSpan(1, 0, 0, 0);
  dialog.m_bScheduled = true;
  dialog.m_dtScheduled =
      COleDateTime(tomorrow.GetYear(), tomorrow.GetMonth(), tomorrow.GetDay(), 9, 15, 0);
  return static_cast<int>(dialog.DoModal());
}

// Delivery Status of an item of the standard profile whose recipients carry status lists: one
// delivered, one with a failure text, one without a text (pending, sent an hour ago).
int RunStatus() {
  std::string error;
  platform::mapi::SetDefaultProfile("Default");
  if (!platform::mapi::LoadFixtureFile("Default", platform::mapi::StandardFixturePath(), &error))
    return Fail(error);
  if (MAPIInitialize(nullptr) != S_OK) return Fail("MAPIInitialize");
  int result = 2;
  {
    CComPtr<IMAPISession> session;
    if (MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_USE_DEFAULT, &session) != S_OK)
      return Fail("logon");
    CComPtr<IMsgStore> store;
    KrMAPIUtility(session).GetDefaultMsgStore(&store);
    if (!store) return Fail("no default store");
    ULONG cb = 0;
    TidyMAPIBuffer<ENTRYID*> eid;
    TidyMAPIBuffer<char*> cls;
    if (store->GetReceiveFolder(const_cast<char*>("IPM.Note"), 0, &cb, &eid, &cls) != S_OK)
      return Fail("no inbox");
    CComPtr<IMAPIFolder> inbox;
    ULONG type = 0;
    if (session->OpenEntry(cb, eid, &IID_IMAPIFolder, MAPI_MODIFY, &type,
                           reinterpret_cast<IUnknown**>(&inbox)) != S_OK)
      return Fail("the inbox does not open");
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t hourAgo =
        ((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) -
        36000000000ULL;
    const FILETIME sent{static_cast<DWORD>(hourAgo), static_cast<DWORD>(hourAgo >> 32)};
    CComPtr<IMessage> item;
    if (dialog_fixtures::AddStatusItem(inbox,
                                       {{"+46701234567", "Anna Berg", "Delivered", "delivered"},
                                        {"+4930123456", "Bo Carlsson", "Number unknown", "failed"},
                                        {"+4790011222", "Cecilia Dahl", "", ""}},
                                       3, sent, &item) != S_OK)
      return Fail("the status item could not be made");
    CKrMessage* built = nullptr;
    const HRESULT hr = MapiUtils::KrMapi::CreateMessage(item, &built);
    std::unique_ptr<CKrMessage> message(built);
    if (hr != S_OK || !message) return Fail("the message could not be built from the item");
    CDlgMessageStatus dialog;
    result = static_cast<int>(dialog.RunModal(message.get(), nullptr));
  }
  MAPIUninitialize();
  return result;
}

int RunDuration() {
  CDlgDuration dialog;
  dialog.m_nDuration = 5;
  return static_cast<int>(dialog.RunModal(nullptr));
}

int RunImageOptions() {
  CDlgMsgOptionsMMS dialog;
  dialog.m_nQuality = 70;
  dialog.m_nImageSize = 1;
  return static_cast<int>(dialog.RunModal(nullptr));
}

// The notice the form shows for an SMS reminder opened too early, with its check box.
int RunInformation() {
  KrInformationWindow window(
      {GetBranding().GetText("MAPI.Message.txtSMSScheduledReminder",
                             "To view, change or delete the SMS reminder, please open the "
                             "corresponding item in the Calendar."),
       KrInformationWindow::kOk, 2001, "", ""});
  return static_cast<int>(window.DoModal(MAKEINTRESOURCEA(IDD_INFORMATION_WINDOW), nullptr, 0));
}

// A person of the address book with numbers by type (1 Mobile ... 6 Business 2); a
// distribution list has none.
struct Person {
  const char* name;
  std::vector<std::pair<int, const char*>> numbers;
  bool list = false;
  const char* folder = "Contacts";
};

CRecipient* MakeRecipient(const Person& person) {
  RecipientData data;
  data.displayName = person.name;
  auto* recipient = new CRecipient(data);
  for (const auto& [type, number] : person.numbers) recipient->SetNumber(type, number);
  if (person.list) recipient->SetDisplayType(DT_DISTLIST);
  recipient->SetFolderName(person.folder);
  return recipient;
}

// Check names for a typed name with candidates (several numbers, a distribution list), or with
// none: "(No Suggestions)" in bold, OK disabled.
int RunCheckNames(const char* typed, const std::vector<Person>& people) {
  CRecipientList candidates;
  for (const Person& person : people) candidates.AddRecipient(MakeRecipient(person), FALSE);
  CCheckNames dialog;
  dialog.m_strName = typed;
  dialog.m_pCandidates = &candidates;
  return static_cast<int>(dialog.DoModal());
}

int RunCheckNamesWithCandidates() {
  return RunCheckNames("Berg", {{"Anna Berg", {{1, "+46 70 123 45 67"}, {5, "+46 8 555 010 20"}}},
                                {"Erik Berg", {{1, "+46 73 987 65 43"}, {3, "+46 31 20 30 40"}}},
                                {"Berg family", {}, true, "Contacts/Family"}});
}

int RunCheckNamesWithoutCandidates() {
  return RunCheckNames("Zed", {});
}

// Select numbers as the composer frame asks it after its address dialog: the recipients of the
// To well as the address book gave them (the mobile number chosen), with more usable numbers
// than recipients.
int RunSelectNumbers() {
  CRecipientList found;
  const Person people[] = {
      {"Anna Berg", {{1, "+46 70 123 45 67"}, {5, "+46 8 555 010 20"}, {6, "+46 8 555 010 21"}}},
      {"Bo Carlsson", {{1, "+49 170 1234567"}, {3, "+49 30 7654321"}}},
      {"Cecilia Dahl", {{1, "+47 900 11 222"}}},
  };
  int usable = 0;
  for (const Person& person : people) {
    CRecipient* recipient = MakeRecipient(person);
    recipient->SetNumberType(1);
    recipient->SetRecipientType(MAPI_TO);
    usable += static_cast<int>(person.numbers.size());
    if (found.AddRecipient(recipient, FALSE, recipient->GetNumber(1), MAPI_TO) <= 0)
      return Fail("the recipient list did not take " + std::string(person.name));
  }
  if (!CMainFrame::ChooseNumbers(found, usable)) return Fail("select numbers was not asked");
  // What the dialog left: each recipient's number and type.
  for (int i = 0; i < found.GetCount(); ++i) {
    const CRecipient* r = found.GetRecipient(i);
    std::printf("%s: %s (%d)\n", r->GetDisplayName().c_str(), r->GetSelectedNumber().c_str(),
                r->GetNumberType());
  }
  return 0;
}

struct ProbeDialog {
  const char* name;
  int templateId;
  int (*run)();
};
const ProbeDialog kDialogs[] = {
    {"schedule", IDD_MSG_OPTIONS_SMS, &RunSchedule},
    {"status", IDD_MESSAGE_STATUS, &RunStatus},
    {"duration", IDD_DURATION, &RunDuration},
    {"image-options", IDD_MSG_OPTIONS_MMS, &RunImageOptions},
    {"information", IDD_INFORMATION_WINDOW, &RunInformation},
    {"check-names", IDD_CHECK_NAMES, &RunCheckNamesWithCandidates},
    {"check-names-none", IDD_CHECK_NAMES, &RunCheckNamesWithoutCandidates},
    {"select-numbers", IDD_SELECT_NUMBERS, &RunSelectNumbers},
};

}  // namespace

int main(int argc, char** argv) {
  const ProbeDialog* chosen = nullptr;
  for (const auto& d : kDialogs)
    if (argc == 2 && std::strcmp(argv[1], d.name) == 0) chosen = &d;
  if (chosen == nullptr) {
    std::string names;
    for (const auto& d : kDialogs) names += std::string(names.empty() ? "" : "|") + d.name;
    return Fail("usage: kr_formserver_dialogs " + names);
  }
  const char* root = std::getenv("KR_ROOT");
  if (root == nullptr || *root == '\0') return Fail("KR_ROOT is not set");
  const char* data = std::getenv("KR_DATA_DIR");
  const char* pictures = std::getenv("KR_PICTURES_DIR");
  if (!dialog_fixtures::PrepareInstallRoot(std::string(root) + "/install",
                                           data ? data : KR_DATA_SOURCE_DIR,
                                           pictures ? pictures : KR_PICTURES_DIR))
    return Fail("the install root could not be made");
  CProbeApp app;
  GetBranding().Initialize("zu.lang", "Brevix Outlook", "4.6.0");
  const int result = chosen->run();
  std::printf("%s %d: %d\n", chosen->name, chosen->templateId, result);
  return result < 0 ? 2 : 0;
}
