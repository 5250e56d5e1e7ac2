// The MMS view's test fixture: the view in the test frame over the test profile, with an
// installation folder in the sandbox that holds the data files and the country-code library.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "countrycodes/tests/CountryTestSupport.h"
#include "formserver/resources/resource.h"
#include "formserver/views/mms/CMMSForm.h"
#include "formserver/views/mms/Mm7Reader.h"
#include "formserver/views/mms/tests/Mm7Checker.h"
#include "formserver/views/mms/tests/mms_test_util.h"
#include "formserver/views/tests/MmsFormTestSupport.h"
#include "foundation/settings/KrFormSettings.h"
#include "foundation/settings/KrSettings.h"
#include "platform/base/special_folders.h"
#include "platform/controls/control_base.h"
#include "platform/controls/dialog.h"
#include "platform/controls/rich_edit.h"
#include "platform/framework/afx_app.h"
#include "platform/registry/registry.h"
#include "platform/shell/clipboard.h"
#include "platform/shell/data_object.h"
#include "platform/testing/ui_driver.h"

namespace mms_fixture {

using composer_test::CComposerTestFrame;
using composer_test::DialogDoubles;
using composer_test::FormObjectDouble;
using kr_mapi_testing::ItemProp;
using kr_mapi_testing::NamedLong;
using kr_mapi_testing::Text;
using platform::testing::UiDriver;
using platform::testing::UiWindow;

// The low word 0x001E is the MAPI type PT_STRING8, so StoredItem can write the request as plain
// 8-bit text under this tag.
constexpr ULONG PR_MM7 = 0x1001001E;
constexpr const char* kProductKey = "Software\\Korvanta\\OutlookAddin\\2.0";

// Returns void because ASSERT_EQ needs it; a failed assertion leaves only this helper, and the
// calling test runs on.
inline void SetRegText(const char* name, const std::string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kProductKey, 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr));
  // The size counts the closing null that REG_SZ data carries: "SE" is stored as 3 bytes.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
}

inline void SetRegDword(const char* name, DWORD value) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kProductKey, 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr));
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

// A request as the writer builds it: `texts` one page each (an empty text gives a page with a
// picture), the numbers in To and Cc.
inline std::string Request(const platform::testing::ScopedSandbox& sandbox,
                           const std::vector<std::string>& texts, const std::string& subject,
                           const std::vector<std::string>& to = {"+4917012345"},
                           const std::vector<std::string>& cc = {}) {
  MmsSlideList list;
  list.SetAdvancedMode(true);
  list.SetSubject(subject);
  for (const auto& n : to) list.AddRecipient(n, MmsSlideList::kTo);
  for (const auto& n : cc) list.AddRecipient(n, MmsSlideList::kCc);
  for (size_t i = 0; i < texts.size(); ++i) {
    MmsSlide& page = list.GetSlide(list.AddSlide());
    page.SetDuration(5);
    // The page index keeps part names distinct: texts {"Hi", ""} give text0.txt on the first page
    // and pic1.jpg, named pic1, on the second.
    if (texts[i].empty())
      page.SetImageFromFile(mms_test::JpegFile(sandbox, "pic" + std::to_string(i) + ".jpg", 40, 30),
                            "pic" + std::to_string(i));
    else
      page.SetText(texts[i], "text" + std::to_string(i) + ".txt");
  }
  Mm7Writer writer;
  // EXPECT rather than ASSERT, since a function that returns a string can't use the fatal form.
  EXPECT_TRUE(writer.LoadTemplate(mms_test::TemplatePath()));
  return writer.Build(list);
}

// Each test gets its own application, document, form double and, once Open has run, frame. The
// frame hands the view doc_, and doc_ leads to form_, which supplies the item and the session.
class MmsFormTest : public kr_mapi_testing::MapiFixture {
 protected:
  void SetUp() override {
    // The base goes first because the inherited session_ is copied into form_ below.
    MapiFixture::SetUp();
    const std::string root = composer_test::PrepareViewInstallRoot(sandbox_, KR_COUNTRYCODES_SO);
    SetRegText("InstallRoot", root);
    SetRegText("Country", "SE");
    form_.session = session_;
    doc_.SetFormServer(&form_);
  }
  // The window goes while doc_ and form_, which its view works on, still exist; the item reference
  // is dropped before the base fixture ends.
  void TearDown() override {
    if (frame_ != nullptr && ::IsWindow(frame_->m_hWnd)) frame_->DestroyWindow();
    frame_ = nullptr;
    form_.item.Release();
    MapiFixture::TearDown();
  }
  // A null item makes the form object answer E_FAIL for the current message; with_form = false
  // leaves the document with no form object at all.
  CMMSForm* Open(CComPtr<IMessage> item = nullptr, bool with_form = true) {
    form_.item = item;
    doc_.SetFormServer(with_form ? &form_ : nullptr);
    frame_ = new CComposerTestFrame;
    // Set before LoadFrame, which creates the view from the context's runtime class, so the
    // document is there if the view asks for it.
    frame_->document = &doc_;
    CCreateContext context;
    context.m_pNewViewClass = RUNTIME_CLASS(CMMSForm);
    EXPECT_TRUE(frame_->LoadFrame(IDR_MMS_FRAME, WS_OVERLAPPEDWINDOW, nullptr, &context));
    frame_->InitialUpdateFrame(nullptr, TRUE);
    Pump();
    return View();
  }
  // Null when the active view is not a CMMSForm. Window, Enabled, Visible and FieldText
  // dereference the result, so Open must come first.
  CMMSForm* View() const { return dynamic_cast<CMMSForm*>(frame_->GetActiveView()); }
  UiWindow Window() const { return UiWindow(View()->m_hWnd); }
  // Peeking without removing leaves each message for PumpMessage, and ends the loop on an empty
  // queue, where PumpMessage would block.
  void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) app_.PumpMessage();
  }
  CComPtr<IMessage> StoredItem(const std::string& request, LONG state = 0,
                               std::vector<ItemProp> more = {}) {
    std::vector<ItemProp> props = {Text(PR_MM7, request), NamedLong(NP_FORM_STATE, state)};
    props.insert(props.end(), more.begin(), more.end());
    return MakeItem(props);
  }
  void Render(const std::string& name) {
    UiWindow(frame_->m_hWnd).Render(platform::testing::ScopedSandbox::ArtefactPath(name));
  }
  bool Enabled(int id) { return ::IsWindowEnabled(::GetDlgItem(View()->m_hWnd, id)) != FALSE; }
  // Reads the control's own style bit; IsWindowVisible would also answer false whenever a parent
  // is hidden.
  bool Visible(int id) {
    return (::GetWindowLongA(::GetDlgItem(View()->m_hWnd, id), GWL_STYLE) & WS_VISIBLE) != 0;
  }
  std::string FieldText(int id) { return Window().Text(id); }

  CWinApp app_{"MMS form test"};
  CKrDoc doc_;
  FormObjectDouble form_;
  // Created by Open and ended through DestroyWindow, not delete.
  CComposerTestFrame* frame_ = nullptr;
};

}  // namespace mms_fixture
