// kr_composer_view: a composer view in the test frame over a message of a fresh test profile, for
// UI scripts (KR_UI_SCRIPT) and the gallery. Runs in the sandbox root of KR_ROOT.
//
//   kr_composer_view [--read] [--pages <n>]   the MMS view over a stored message ("MMS composer")
//   kr_composer_view --sms [--read]           the SMS view over a new message, or with --read a
//                                             sent one ("SMS composer")
//
// File > Send runs the checks the composer frame runs before it sends and, when they pass, prints
// "sent: <numbers> | <texts> | <originator> | <text>" and closes the frame (nothing is sent). The
// program ends when the frame closes.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/shared/MapiUtils/KrMAPIUtility.h"
#include "common/shared/MapiUtils/KrNamedProps.h"
#include "common/shared/MapiUtils/TidyMAPIBuffer.h"
#include "formserver/frame/CMainFrame.h"
#include "formserver/resources/resource.h"
#include "formserver/views/mms/CMMSForm.h"
#include "formserver/views/mms/Mm7Writer.h"
#include "formserver/views/sms/CSMSForm.h"
#include "formserver/views/tests/MmsFormTestSupport.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/control_base.h"
#include "platform/controls/rich_edit.h"
#include "platform/framework/afx_app.h"
#include "platform/mapi/fixture.h"
#include "platform/mapi/mapi.h"
#include "platform/registry/registry.h"

namespace {

class CComposerViewApp : public CWinApp {
 public:
  CComposerViewApp() : CWinApp("kr_composer_view") {}
};

// A picture for the stored message: a small gradient.
std::string WritePicture(const std::string& path) {
  std::vector<std::uint8_t> rgba(160 * 120 * 4);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      std::uint8_t* p = &rgba[(y * 160 + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / 160);
      p[1] = static_cast<std::uint8_t>(y * 255 / 120);
      p[2] = 160;
      p[3] = 255;
    }
  platform::Picture(160, 120, std::move(rgba)).SaveJpeg(path, 80);
  return path;
}

// The test frame with the composer frame's Send: the view's checks in the frame's order.
class CProbeFrame : public composer_test::CComposerTestFrame {
 public:
  void OnSend() {
    auto* view = dynamic_cast<KrComposerView*>(GetActiveView());
    if (view == nullptr || view->OnPreSubmit() == 0) return;
    std::string numbers, texts, names, originator, text;
    int invalid = 0, valid = 0;
    if (view->GetRecipientList(numbers, texts, names, invalid, valid) < 0) return;
    view->GetOriginator(originator);
    view->GetMessageText(text);
    for (std::string* s : {&numbers, &texts})
      while (!s->empty() && (s->back() == ';' || s->back() == ',')) s->pop_back();
    if (auto* sms = dynamic_cast<CSMSForm*>(view))
      if (!sms->OnValidateSubmission(numbers, texts, text, invalid, valid, originator)) return;
    std::printf("sent: %s | %s | %s | %s\n", numbers.c_str(), texts.c_str(), originator.c_str(),
                text.c_str());
    std::fflush(stdout);
    PostMessage(WM_CLOSE);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CProbeFrame, composer_test::CComposerTestFrame)
ON_COMMAND(ID_FRAME_SEND, OnSend)
END_MESSAGE_MAP()

void SetText(IMessage* item, ULONG tag, std::string text) {
  SPropValue value{};
  value.ulPropTag = tag;
  value.Value.lpszA = text.data();
  item->SetProps(1, &value, nullptr);
}

int Fail(const char* what) {
  std::fprintf(stderr, "kr_composer_view: %s\n", what);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool read = false;
  bool sms = false;
  int pages = 3;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--read") == 0)
      read = true;
    else if (std::strcmp(argv[i], "--sms") == 0)
      sms = true;
    else if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc)
      pages = std::atoi(argv[++i]);
  }
  const char* root = std::getenv("KR_ROOT");
  if (root == nullptr || *root == '\0') return Fail("KR_ROOT is not set");
  const char* data = std::getenv("KR_DATA_DIR");
  const std::string data_dir = data ? data : KR_DATA_SOURCE_DIR;
  {
    // An installation with the country-code library, so that typed numbers convert.
    const std::string install = std::string(root) + "/install";
    std::error_code ignored;
    std::filesystem::create_directories(install, ignored);
    for (const char* file :
         {"country.cfg", "codes.cfg", "country.lang", "countrycompany.lang", "mm7_template.mm7"})
      std::filesystem::copy_file(data_dir + "/" + file, install + "/" + file,
                                 std::filesystem::copy_options::overwrite_existing, ignored);
    std::filesystem::copy_file(KR_COUNTRYCODES_SO, install + "/KrCountryCodes.so",
                               std::filesystem::copy_options::overwrite_existing, ignored);
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Korvanta\\OutlookAddin\\2.0", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
      for (const auto& [name, value] :
           {std::pair<const char*, std::string>{"InstallRoot", install}, {"Country", "SE"}})
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
      RegCloseKey(key);
    }
    // The account's three originators, so that From offers each kind.
    KrSettings::SetMsisdnOriginator("+46701234567");
    KrSettings::SetTextOriginator("Korvanta");
    KrSettings::SetReplyOriginator("+46709999999");
  }
  std::string error;
  platform::mapi::SetDefaultProfile("Default");
  if (!platform::mapi::LoadFixtureFile("Default", platform::mapi::StandardFixturePath(), &error))
    return Fail(error.c_str());
  if (MAPIInitialize(nullptr) != S_OK) return Fail("MAPIInitialize");
  CComPtr<IMAPISession> session;
  if (MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_USE_DEFAULT, &session) != S_OK)
    return Fail("logon");

  // The stored message: pages of text, the second with a picture.
  MmsSlideList list;
  list.SetAdvancedMode(true);
  list.SetSubject("Holiday pictures");
  list.AddRecipient("+46701234567", MmsSlideList::kTo);
  const std::string picture = WritePicture(std::string(root) + "/beach.jpg");
  for (int i = 0; i < pages; ++i) {
    MmsSlide& page = list.GetSlide(list.AddSlide());
    page.SetDuration(5 + i);
    page.SetText("Page " + std::to_string(i + 1) + " of our trip",
                 "text" + std::to_string(i) + ".txt");
    if (i == std::min(1, pages - 1)) page.SetImageFromFile(picture, "beach");
  }
  Mm7Writer writer;
  writer.LoadTemplate(data_dir + "/mm7_template.mm7");
  const std::string request = writer.Build(list);

  CComPtr<IMsgStore> store;
  KrMAPIUtility(session).GetDefaultMsgStore(&store);
  if (!store) return Fail("no default store");
  ULONG cb = 0;
  TidyMAPIBuffer<ENTRYID*> eid;
  TidyMAPIBuffer<char*> cls;
  store->GetReceiveFolder(const_cast<char*>("IPM.Note"), 0, &cb, &eid, &cls);
  CComPtr<IMAPIFolder> inbox;
  ULONG type = 0;
  session->OpenEntry(cb, eid, &IID_IMAPIFolder, MAPI_MODIFY, &type,
                     reinterpret_cast<IUnknown**>(&inbox));
  if (!inbox) return Fail("no inbox");
  CComPtr<IMessage> item;
  inbox->CreateMessage(nullptr, 0, &item);
  if (sms && read) {
    // A sent SMS an hour ago: the sender, the status text and the body.
    SetText(item, PR_SENT_REPRESENTING_NAME, "Anna (070-111 22 33)");
    SetText(item, PR_BODY, "See you at eight?\r\nBring the tickets.");
    SetText(item, 0x3004001E, "Delivered");
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    std::uint64_t ticks =
        (static_cast<std::uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime) -
        3600ull * 10000000ull;
    SPropValue sent{};
    sent.ulPropTag = PR_CLIENT_SUBMIT_TIME;
    sent.Value.ft.dwLowDateTime = static_cast<DWORD>(ticks);
    sent.Value.ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    item->SetProps(1, &sent, nullptr);
    // Its message id marks it as submitted: a read form.
    MAPINAMEID name = KrNamedProp(NP_MSG_GUID);
    LPMAPINAMEID names[] = {&name};
    TidyPropTagArray tags;
    item->GetIDsFromNames(1, names, MAPI_CREATE, &tags);
    SetText(item, CHANGE_PROP_TYPE(tags->aulPropTag[0], PT_STRING8), "{5e7d0c1a}");
  } else if (!sms) {
    SetText(item, 0x1001001E, request);
    MAPINAMEID name = KrNamedProp(NP_FORM_STATE);
    LPMAPINAMEID names[] = {&name};
    TidyPropTagArray tags;
    item->GetIDsFromNames(1, names, MAPI_CREATE, &tags);
    SPropValue state{};
    state.ulPropTag = CHANGE_PROP_TYPE(tags->aulPropTag[0], PT_LONG);
    state.Value.l = 0;
    item->SetProps(1, &state, nullptr);
  }
  item->SaveChanges(KEEP_OPEN_READWRITE);

  CComposerViewApp app;
  platform::controls::RegisterStandardControls();
  InitCommonControls();
  platform::controls::RegisterRichEditClass();
  composer_test::DialogDoubles dialogs;
  composer_test::FormObjectDouble form;
  form.form_type = read ? KrFormObject::kFormRead : KrFormObject::kFormCompose;
  form.item = item;
  form.session = session;
  CKrDoc doc;
  doc.SetFormServer(&form);
  auto* frame = new CProbeFrame;
  frame->document = &doc;
  CCreateContext context;
  context.m_pNewViewClass = sms ? RUNTIME_CLASS(CSMSForm) : RUNTIME_CLASS(CMMSForm);
  if (!frame->LoadFrame(sms ? IDR_SMS_FRAME : IDR_MMS_FRAME, WS_OVERLAPPEDWINDOW, nullptr,
                        &context))
    return Fail("the frame could not be made");
  // The menu bar as the composer frame shows it for this item: titled from the text table.
  CMainFrame::LocalizeMenu(::GetMenu(frame->GetSafeHwnd()), sms ? 1 : 4, read ? 0 : 1, true);
  ::DrawMenuBar(frame->GetSafeHwnd());
  const char* title = sms ? "SMS composer" : "MMS composer";
  frame->m_strTitle = title;
  frame->SetWindowText(title);
  app.m_pMainWnd = frame;
  frame->InitialUpdateFrame(nullptr, TRUE);
  const int code = app.Run();
  form.item.Release();
  item.Release();
  inbox.Release();
  store.Release();
  session.Release();
  MAPIUninitialize();
  return code;
}
