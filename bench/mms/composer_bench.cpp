// The MMS composer against its baselines, in one run:
// - a stored 10-page MMS with a 12-megapixel JPEG on every page (quality 50, full size) loaded by
//   the view (LoadStoredMms) up to its first painted picture, against decoding the ten JPEGs
//   with the platform's pictures alone (goal: at most 2 times, and a peak resident size below
//   300 MB for the open);
// - InsertImageFile of one 12-megapixel JPEG against one MmsSlide::SetImageFromFile of it
//   (goal: at most 1.3 times: the page takes the trial's picture, one decode).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/shared/MapiUtils/KrMAPIUtility.h"
#include "common/shared/MapiUtils/TidyMAPIBuffer.h"
#include "formserver/resources/resource.h"
#include "formserver/views/CKrDoc.h"
#include "formserver/views/KrComposerFrame.h"
#include "formserver/views/mms/CMMSForm.h"
#include "formserver/views/mms/Mm7Reader.h"
#include "formserver/views/mms/Mm7Writer.h"
#include "platform/controls/control_base.h"
#include "platform/controls/rich_edit.h"
#include "platform/framework/afx_app.h"
#include "platform/framework/atl_base.h"
#include "platform/gdi/picture.h"
#include "platform/mapi/fixture.h"
#include "platform/mapi/mapi.h"
#include "platform/mapi/mapi_testing.h"

namespace {

// Measures the composer view in a real frame window, with everything it needs prepared first. main
// encodes ten generated photos, builds one request from them, stores it in a new inbox message and
// creates the frame with its view. Each timed stage then runs through Ms, and for the open and its
// baseline ResetPeak and PeakMb bracket the work, so that neither peak carries over into the
// other. The later stages use the same view, so their order matters.
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}
// The kernel gives VmHWM in kB. The text after the six characters of the label is parsed, so
// "VmHWM: 307200 kB" gives 300. The result is 0 if the line is not found.
double PeakMb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}
double Ms(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// A photo-like 4000 x 3000 picture: smooth gradients with a little grain.
std::vector<std::uint8_t> PhotoJpeg(int seed_base) {
  const int width = 4000, height = 3000;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  std::uint32_t seed = 7 + seed_base;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Unsigned arithmetic wraps, so the sequence is well defined and the same seed_base gives
      // the same picture in every run.
      seed = seed * 1103515245 + 12345;
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      // Two bits from the upper half give a grain of 0 to 3; the low bits of such a generator
      // repeat after short periods.
      const int grain = static_cast<int>((seed >> 16) & 3);
      // seed_base shifts the red channel by 20 per picture, so the ten files differ. The mask
      // wraps the sum: in picture 9 the shift is 180, so at x = 2000 the value 127 + 180 = 307,
      // before grain, becomes 51.
      p[0] = static_cast<std::uint8_t>((x * 255 / width + grain + seed_base * 20) & 0xFF);
      p[1] = static_cast<std::uint8_t>((y * 255 / height + grain) & 0xFF);
      p[2] = static_cast<std::uint8_t>(((x + y) * 255 / (width + height)) & 0xFF);
      p[3] = 255;
    }
  return *platform::Picture(width, height, std::move(rgba)).EncodeJpeg(50);
}

// The smallest frame that can host the view: it hands out the document and answers the rest with
// fixed values or failures. It does not own the document, which must be set before LoadFrame
// creates the view and must outlive the frame.
class CBenchFrame : public CFrameWnd, public KrComposerFrame {
 public:
  CKrDoc* document = nullptr;
  CKrDoc* GetComposerDocument() override { return document; }
  // The comma clears the caller's pointer first and then returns the error code.
  HRESULT GetAddressBook(IUnknown** book) override { return *book = nullptr, E_NOTIMPL; }
  HRESULT ShowAddressBook(int, CRecipientList&, CRecipientList&, CRecipientList&, HWND) override {
    return E_FAIL;
  }
  void LoadLocalizedMenu(int) override {}
  void UpdateStatusBar(const std::string&, const std::string&, const std::string&) override {}
  bool IsScheduled() const override { return false; }
  void SetScheduled(bool) override {}
  SYSTEMTIME GetSendTime() const override { return {}; }
  void SetSendTime(const SYSTEMTIME&) override {}
  bool IsClosing() const override { return false; }
};

}  // namespace

int main() {
  char pattern[] = "/tmp/kr-composer-bench-XXXXXX";
  const std::string root = mkdtemp(pattern);
  setenv("KR_ROOT", root.c_str(), 1);

  std::vector<std::string> files;
  std::vector<std::vector<std::uint8_t>> jpegs;
  for (int i = 0; i < 10; ++i) {
    jpegs.push_back(PhotoJpeg(i));
    files.push_back(root + "/photo" + std::to_string(i) + ".jpg");
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // page reads it.
    std::ofstream(files.back(), std::ios::binary)
        .write(reinterpret_cast<const char*>(jpegs.back().data()),
               static_cast<std::streamsize>(jpegs.back().size()));
  }
  // The presentation that builds the stored request goes before anything is measured: its
  // pictures are held whole and would count in the peaks.
  std::string request;
  {
    MmsSlideList list;
    list.SetAdvancedMode(true);
    list.SetImageOptions(50, 0, 0, false);
    list.AddRecipient("+46701234567", MmsSlideList::kTo);
    for (int i = 0; i < 10; ++i) {
      MmsSlide& page = list.GetSlide(list.AddSlide());
      page.SetImageOptions(50, 0, 0, false);
      page.SetImageFromFile(files[static_cast<size_t>(i)], "photo" + std::to_string(i));
    }
    Mm7Writer writer;
    writer.LoadTemplate(MM7_TEMPLATE_PATH);
    request = writer.Build(list);
  }
  std::printf("stored request: %.1f MB\n", request.size() / 1048576.0);

  std::string error;
  platform::mapi::SetDefaultProfile("Default");
  platform::mapi::LoadFixtureFile("Default", platform::mapi::StandardFixturePath(), &error);
  MAPIInitialize(nullptr);
  CComPtr<IMAPISession> session;
  MAPILogonEx(0, nullptr, nullptr, MAPI_EXTENDED | MAPI_USE_DEFAULT, &session);
  CComPtr<IMsgStore> store;
  KrMAPIUtility().GetDefaultMsgStore(&store, session);
  ULONG cb = 0;
  TidyMAPIBuffer<ENTRYID*> eid;
  TidyMAPIBuffer<char*> cls;
  store->GetReceiveFolder(const_cast<char*>("IPM.Note"), 0, &cb, &eid, &cls);
  CComPtr<IMAPIFolder> inbox;
  ULONG type = 0;
  session->OpenEntry(cb, eid, &IID_IMAPIFolder, MAPI_MODIFY, &type,
                     reinterpret_cast<IUnknown**>(&inbox));
  CComPtr<IMessage> item;
  inbox->CreateMessage(nullptr, 0, &item);
  {
    CComPtr<IStream> stream;
    // The message is new and has no such property yet, so MAPI_CREATE is needed, and it requires
    // MAPI_MODIFY.
    item->OpenProperty(0x1001001E, &IID_IStream, STGM_READWRITE, MAPI_CREATE | MAPI_MODIFY,
                       reinterpret_cast<IUnknown**>(&stream));
    // One byte more than size() stores the terminating zero as well.
    stream->Write(request.c_str(), static_cast<ULONG>(request.size() + 1), nullptr);
    stream->Commit(STGC_DEFAULT);
  }
  // Saved only after the stream is committed and released. KEEP_OPEN_READWRITE leaves item usable,
  // since the view loads from this same object.
  item->SaveChanges(KEEP_OPEN_READWRITE);

  CWinApp app("composer bench");
  platform::controls::RegisterStandardControls();
  InitCommonControls();
  platform::controls::RegisterRichEditClass();
  CKrDoc doc;
  // Never deleted here: an MFC frame window deletes itself when its window is destroyed.
  auto* frame = new CBenchFrame;
  frame->document = &doc;
  CCreateContext context;
  // LoadFrame creates the view from this runtime class; GetActiveView then returns it. The frame
  // owns the view, so the pointer is valid only until DestroyWindow.
  context.m_pNewViewClass = RUNTIME_CLASS(CMMSForm);
  frame->LoadFrame(IDR_MMS_FRAME, WS_OVERLAPPEDWINDOW, nullptr, &context);
  frame->InitialUpdateFrame(nullptr, TRUE);
  auto* view = dynamic_cast<CMMSForm*>(frame->GetActiveView());

  // The request and the ten JPEGs stay in memory throughout, so they count in both peaks alike.
  ResetPeak();
  const double baseline = Ms([&] {
    // Each result is dropped before the next decode, so the baseline does not pile up ten pictures
    // of 48,000,000 bytes each.
    for (const auto& jpeg : jpegs) platform::Picture::LoadMemory(jpeg.data(), jpeg.size());
  });
  const double baseline_peak = PeakMb();
  ResetPeak();
  const double load = Ms([&] {
    view->LoadStoredMms(item);
    view->SetMode(1);
    view->RefreshPage();
    ::UpdateWindow(view->m_hWnd);
  });
  const double load_peak = PeakMb();
  std::printf(
      "open stored 10 pages: view %.0f ms (peak %.0f MB, goal < 300 MB), decoding alone %.0f ms"
      " (peak %.0f MB), ratio %.2f (goal <= 2), %d pages\n",
      load, load_peak, baseline, baseline_peak, load / baseline, view->GetSlides().GetCount());

  // The steps inside: reading the request alone, and the strip's thumbnails.
  const double parse = Ms([&] {
    MmsSlideList alone;
    alone.SetImageOptions(50, 0, 0, true);
    // The boundary must be the one the writer put into the request.
    Mm7Reader().Parse(request, "_next_soap_part_", alone);
  });
  const double strip = Ms([&] { view->RebuildPageStrip(); });
  std::printf("  of which: reading the request %.0f ms, the page strip %.0f ms\n", parse, strip);

  const double single = Ms([&] {
    MmsSlide page;
    page.SetImageOptions(50, 640, 480, false);
    page.SetImageFromFile(files[0], "photo0");
  });
  // Comes last, so the inserted picture cannot affect the page count or the strip time above.
  const double insert = Ms([&] { view->InsertImageFile(files[0], "photo0"); });
  std::printf(
      "insert one 12-megapixel picture: view %.0f ms, SetImageFromFile %.0f ms, ratio %.2f"
      " (goal <= 1.3)\n",
      insert, single, insert / single);
  frame->DestroyWindow();
  // Released by hand because the smart pointers would otherwise let go at the end of main, after
  // MAPIUninitialize. The frame goes first, as its view was loaded from item.
  item.Release();
  inbox.Release();
  store.Release();
  session.Release();
  MAPIUninitialize();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return 0;
}
