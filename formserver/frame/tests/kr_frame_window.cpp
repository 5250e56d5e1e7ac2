// kr_frame_window: the composer frame with the real SMS and MMS views, for UI scripts
// (KR_UI_SCRIPT) and the gallery: four frames titled "New SMS", "New MMS", "Sent SMS" and
// "Received MMS". The two new ones start empty, as a user meets them (the script fills them; the
// picture dialog starts in the sandbox root, which holds "sunset.jpg"); the two read ones show
// items of a fresh test profile: a sent SMS and a received MMS of two pages, the first with a
// picture. Runs in the sandbox root of KR_ROOT; ends when the "New SMS" frame closes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/shared/MapiUtils/KrMAPIUtility.h"
#include "common/shared/MapiUtils/KrNamedProps.h"
#include "common/shared/MapiUtils/TidyMAPIBuffer.h"
#include "formserver/dialogs/KrFormServerDialogs.h"
#include "formserver/frame/CMainFrame.h"
#include "formserver/resources/resource.h"
#include "formserver/views/mms/CMMSForm.h"
#include "formserver/views/mms/Mm7Writer.h"
#include "formserver/views/sms/CSMSForm.h"
#include "formserver/views/tests/MmsFormTestSupport.h"
#include "foundation/settings/KrSettings.h"
#include "platform/controls/common_controls.h"
#include "platform/controls/control_base.h"
#include "platform/controls/rich_edit.h"
#include "platform/framework/afx_app.h"
#include "platform/gdi/picture.h"
#include "platform/mapi/fixture.h"
#include "platform/mapi/mapi.h"
#include "platform/registry/registry.h"

namespace {

class CFrameApp : public CWinApp {
 public:
  CFrameApp() : CWinApp("kr_frame_window") {}
};

// A frame without a form object whose views meet the item through a form object double, as
// they meet the form server's item in the product.
class CShownFrame : public CMainFrame {
 public:
  CShownFrame(LONG kind, composer_test::FormObjectDouble* form)
      : CMainFrame(nullptr, kind, 0), form_(form) {}

 protected:
  BOOL OnCreateClient(LPCREATESTRUCTA cs, CCreateContext* context) override {
    if (form_ != nullptr) GetComposerDocument()->SetFormServer(form_);
    return CMainFrame::OnCreateClient(cs, context);
  }

 private:
  composer_test::FormObjectDouble* form_;
};

int Fail(const char* what) {
  std::fprintf(stderr, "kr_frame_window: %s\n", what);
  return 2;
}

void SetText(IMessage* item, ULONG tag, std::string text) {
  SPropValue value{};
  value.ulPropTag = tag;
  value.Value.lpszA = text.data();
  item->SetProps(1, &value, nullptr);
}

ULONG NamedTag(IMessage* item, LONG id, ULONG type) {
  MAPINAMEID name = KrNamedProp(id);
  LPMAPINAMEID names[] = {&name};
  TidyPropTagArray tags;
  item->GetIDsFromNames(1, names, MAPI_CREATE, &tags);
  return CHANGE_PROP_TYPE(tags->aulPropTag[0], type);
}

// A picture for the received MMS: a sunset of bands over a sea.
std::string WritePicture(const std::string& path) {
  constexpr int kWidth = 240, kHeight = 160;
  std::vector<std::uint8_t> rgba(kWidth * kHeight * 4);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &rgba[(y * kWidth + x) * 4];
      const bool sea = y > kHeight * 2 / 3;
      const int dx = x - kWidth / 2, dy = y - kHeight * 2 / 3;
      const bool sun = !sea && dx * dx + dy * dy < 30 * 30;
      p[0] = sun ? 255 : sea ? 30 : static_cast<std::uint8_t>(250 - y);
      p[1] = sun   ? 220
             : sea ? static_cast<std::uint8_t>(60 + y / 4)
                   : static_cast<std::uint8_t>(90 + y);
      p[2] = sun ? 60 : sea ? 140 : 120;
      p[3] = 255;
    }
  platform::Picture(kWidth, kHeight, std::move(rgba)).SaveJpeg(path, 85);
  return path;
}

}  // namespace

int main() {
  const char* root = std::getenv("KR_ROOT");
  if (root == nullptr || *root == '\0') return Fail("KR_ROOT is not set");
  {
    // An installation with the country-code library, so that numbers convert.
    const std::string install = std::string(root) + "/install";
    std::error_code ignored;
    std::filesystem::create_directories(install, ignored);
    for (const char* file :
         {"country.cfg", "codes.cfg", "country.lang", "countrycompany.lang", "mm7_template.mm7"})
      std::filesystem::copy_file(std::string(KR_DATA_SOURCE_DIR) + "/" + file, install + "/" + file,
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
    // The file dialog for pictures starts in the sandbox root, where the picture is written.
    if (RegCreateKeyExA(HKEY_CURRENT_USER,
                        "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
      RegSetValueExA(key, "My Pictures", 0, REG_SZ, reinterpret_cast<const BYTE*>(root),
                     static_cast<DWORD>(std::strlen(root) + 1));
      RegCloseKey(key);
    }
  }
  // A server with scheduling and client updates, the total and the prepaid balance shown; the
  // account's originators, so that From offers each kind.
  KrSettings::SetServerCapability(0x28);
  KrSettings::SetAccountType("prepaid");
  KrSettings::SetPrepaidBalance(250);
  KrSettings::SetMsisdnOriginator("+46701234567");
  KrSettings::SetTextOriginator("Korvanta");
  KrSettings::SetReplyOriginator("+46709999999");

  std::string error;
  platform::mapi::SetDefaultProfile("Default");
  if (!platform::mapi::LoadFixtureFile("Default", platform::mapi::StandardFixturePath(), &error))
    return Fail(error.c_str());
  if (MAPIInitialize(nullptr) != S_OK) return Fail("MAPIInitialize");
  CComPtr<IMAPISession> session;
  if (MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_USE_DEFAULT, &session) != S_OK)
    return Fail("logon");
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

  // The sent SMS, an hour ago: the sender, the status text and the body.
  CComPtr<IMessage> sms;
  inbox->CreateMessage(nullptr, 0, &sms);
  SetText(sms, PR_SENT_REPRESENTING_NAME, "Anna (070-111 22 33)");
  SetText(sms, PR_BODY, "See you at eight?\r\nBring the tickets.");
  SetText(sms, 0x3004001E, "Delivered");
  {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime) -
        3600ull * 10000000ull;
    SPropValue sent{};
    sent.ulPropTag = PR_CLIENT_SUBMIT_TIME;
    sent.Value.ft.dwLowDateTime = static_cast<DWORD>(ticks);
    sent.Value.ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    sms->SetProps(1, &sent, nullptr);
  }
  SetText(sms, NamedTag(sms, NP_MSG_GUID, PT_STRING8), "{5e7d0c1a}");
  sms->SaveChanges(KEEP_OPEN_READWRITE);

  // The received MMS: two pages, the first with a picture.
  MmsSlideList list;
  list.SetAdvancedMode(true);
  list.SetSubject("Greetings from the coast");
  list.AddRecipient("+46701234567", MmsSlideList::kTo);
  const std::string picture = WritePicture(std::string(root) + "/sunset.jpg");
  const char* texts[] = {"The sun goes down over the bay.", "Back on Sunday. Love, Anna"};
  for (int i = 0; i < 2; ++i) {
    MmsSlide& page = list.GetSlide(list.AddSlide());
    page.SetDuration(5);
    page.SetText(texts[i], "text" + std::to_string(i) + ".txt");
    if (i == 0) page.SetImageFromFile(picture, "sunset");
  }
  Mm7Writer writer;
  writer.LoadTemplate(std::string(KR_DATA_SOURCE_DIR) + "/mm7_template.mm7");
  CComPtr<IMessage> mms;
  inbox->CreateMessage(nullptr, 0, &mms);
  SetText(mms, 0x1001001E, writer.Build(list));
  {
    SPropValue state{};
    state.ulPropTag = NamedTag(mms, NP_FORM_STATE, PT_LONG);
    state.Value.l = 0;
    mms->SetProps(1, &state, nullptr);
  }
  mms->SaveChanges(KEEP_OPEN_READWRITE);

  CFrameApp app;
  platform::controls::RegisterStandardControls();
  platform::controls::RegisterRichEditClass();
  InitCommonControls();
  CMainFrame::SetViewClasses(RUNTIME_CLASS(CSMSForm), RUNTIME_CLASS(CMMSForm));
  // The views' Page Duration and Image Options are the form server's own dialogs.
  InstallFormServerDialogs();
  std::vector<std::unique_ptr<composer_test::FormObjectDouble>> forms;
  auto formFor = [&](IMessage* item, int formType) {
    auto form = std::make_unique<composer_test::FormObjectDouble>();
    form->form_type = formType;
    form->item = item;
    form->session = session;
    forms.push_back(std::move(form));
    return forms.back().get();
  };
  // The new frames side by side on top, so that a script's clicks and keys reach the frame it
  // fills; the read ones behind them.
  struct Shown {
    LONG kind, formType;
    composer_test::FormObjectDouble* form;
    int x, y;
  };
  const Shown frames[] = {{4, 2, formFor(mms, KrFormObject::kFormRead), 30, 60},
                          {1, 0, formFor(sms, KrFormObject::kFormRead), 420, 60},
                          {4, 1, nullptr, 0, 0},
                          {1, 1, nullptr, 480, 0}};
  CMainFrame* main = nullptr;
  std::vector<HWND> shown;
  for (const Shown& f : frames) {
    auto* frame = new CShownFrame(f.kind, f.form);
    if (!frame->CreateFormView(f.kind == 4 ? IDR_MMS_FRAME : IDR_SMS_FRAME, "SMSWindow",
                               f.formType))
      return Fail("the frame could not be made");
    RECT at{f.x, f.y, f.x, f.y};
    frame->ShowFormHere(&at, nullptr);
    main = frame;
    shown.push_back(frame->GetSafeHwnd());
  }
  app.m_pMainWnd = main;
  const int code = app.Run();
  // The frames still open go before the items and the session they show.
  for (HWND hwnd : shown)
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  forms.clear();
  mms.Release();
  sms.Release();
  inbox.Release();
  store.Release();
  session.Release();
  MAPIUninitialize();
  return code;
}
