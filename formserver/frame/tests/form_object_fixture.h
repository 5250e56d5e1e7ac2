// The form object in a sandbox: the form server's process object, the standard profile logged on,
// the SMS outbox, the mail client's site and view context from tools/host/forms, a test frame
// that records what the form asks of it, a pinned wall clock and a pinned time zone.
#pragma once

#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/shared/MapiUtils/KrMAPIUtility.h"
#include "common/shared/MapiUtils/KrNamedProps.h"
#include "common/shared/store/CStore.h"
#include "formserver/frame/KrFormFrame.h"
#include "formserver/frame/tests/formserver_fixture.h"
#include "platform/base/clock.h"
#include "platform/mapi/fixture.h"
#include "tools/host/forms/HostSite.h"

namespace fstest {

// Wall time stands still; monotonic time runs, so waits still end.
class PinnedWallClock : public platform::Clock {
 public:
  // The ticks count 100-nanosecond units, the same scale as a FILETIME, and are handed out
  // unchanged on every call.
  explicit PinnedWallClock(std::int64_t ticks) : ticks_(ticks) {}
  std::int64_t NowFileTimeTicks() override { return ticks_; }
  std::uint64_t MonotonicMs() override { return real_.MonotonicMs(); }

 private:
  std::int64_t ticks_;
  // Bound to the clock in force when this object is built. SetUp builds it before calling
  // SetClock, so MonotonicMs reaches the former clock and not this one again.
  platform::Clock& real_ = platform::GetClock();
};

// What the test frames of a test did.
struct FrameRecord {
  // Goes up in the frame's constructor and down in its destructor, so 0 at the end means no frame
  // was left behind. The built count never goes down and so includes frames that were replaced.
  int alive = 0;
  int built = 0;
  // Counts reads of the plain and of the encoded text together.
  int textReads = 0;
  bool failLoad = false;
  bool modified = false;
  std::string text;
  std::string encoded;
  std::vector<std::string> calls;
  HWND lastWindow = nullptr;
};

class TestFrame : public KrFormFrame {
 public:
  TestFrame(KrFormServer* form, LONG type, LONG verb, FrameRecord* record)
      : KrFormFrame(form, type, verb), record_(record) {
    ++record_->alive;
    ++record_->built;
  }
  // The call is recorded before the refusal, so a load that is made to fail still leaves its
  // entry, such as "CreateFormView 129 1" for resource 129 and form type 1. Otherwise the real
  // view is built and its window handle noted, whether or not that worked.
  bool CreateFormView(UINT resourceId, const char* name, LONG formType) override {
    record_->calls.push_back("CreateFormView " + std::to_string(resourceId) + " " +
                             std::to_string(formType));
    if (record_->failLoad) return false;
    const bool made = KrFormFrame::CreateFormView(resourceId, name, formType);
    record_->lastWindow = GetHwnd();
    return made;
  }
  void RefreshForm() override { record_->calls.push_back("RefreshForm"); }
  bool IsViewModified() override { return record_->modified; }
  std::string GetViewMessageText() override {
    ++record_->textReads;
    return record_->text;
  }
  std::string GetEncodedMessage() override {
    ++record_->textReads;
    return record_->encoded;
  }
  void UpdateStatusWindow(const char* id, const char*, const char*) override {
    record_->calls.push_back(std::string("UpdateStatusWindow ") + id);
  }

 protected:
  // Protected, so a test cannot delete a frame or put one on the stack.
  ~TestFrame() override { --record_->alive; }

 private:
  // Not owned. The record must outlive the frame, because the destructor still writes to it.
  FrameRecord* record_;
};

// One form as the mail client holds it.
struct OpenForm {
  IPersistMessage* persist = nullptr;
  IMAPIForm* form = nullptr;
  krhost::HostSite* site = nullptr;
  krhost::HostViewContext* context = nullptr;
  krhost::HostViewSink* sink = nullptr;
  ULONG connection = 0;
  // The static_cast moves the pointer from the interface to the whole object, which is right only
  // for a form that came from this server's class factory. No reference is added.
  KrFormServer* object() const { return static_cast<KrFormServer*>(persist); }
  // The form and persist pointers are two references on one object, so both have to be released.
  // The reset at the end nulls them all, which makes a second call harmless.
  void Release() {
    if (form) form->Release();
    if (persist) persist->Release();
    if (context) context->Release();
    if (site) site->Release();
    if (sink) sink->Release();
    *this = OpenForm();
  }
};

inline constexpr std::int64_t kTicksPerSecond = 10000000;
// 2026-06-15 10:00:00 UTC.
inline constexpr std::int64_t kPinnedNow = 134259912000000000LL;

class FormObjectTest : public FormServerTest {
 protected:
  // The clock and time zone are pinned before the profile is loaded and the server started, so
  // both run on the pinned time. Logon follows the loading of the profile, and the frame creator
  // goes in last, before a test can open a form.
  void SetUp() override {
    FormServerTest::SetUp();
    setenv("TZ", "Europe/Stockholm", 1);
    tzset();
    clock_ = std::make_unique<PinnedWallClock>(kPinnedNow);
    platform::SetClock(clock_.get());
    platform::mapi::SetDefaultProfile("Default");
    std::string error;
    ASSERT_TRUE(
        platform::mapi::LoadFixtureFile("Default", platform::mapi::StandardFixturePath(), &error))
        << error;
    ASSERT_TRUE(Start());
    ASSERT_EQ(S_OK, MAPILogonEx(0, nullptr, nullptr,
                                MAPI_EXTENDED | MAPI_USE_DEFAULT | MAPI_ALLOW_OTHERS, &session_));
    CStore store(session_);
    ASSERT_EQ(S_OK, store.Initialize(session_));
    ASSERT_EQ(S_OK, store.OpenFolder(CStore::kSmsOutbox, &outbox_, TRUE, &store_));
    KrFormFrame::SetCreator([this](KrFormServer* form, LONG type, LONG verb) -> KrFormFrame* {
      return new TestFrame(form, type, verb, &frames_);
    });
  }
  // Windows close first, then the references go from the forms down to the session. Only then can
  // the form and frame counts be expected to be 0. The creator holds this fixture's address and is
  // removed, and the pinned clock is uninstalled before the member that owns it is destroyed.
  void TearDown() override {
    if (process_) process_->CloseAllWindows();
    for (OpenForm& form : forms_) form.Release();
    forms_.clear();
    for (IMessage* item : items_) item->Release();
    items_.clear();
    if (outbox_) outbox_->Release();
    if (store_) store_->Release();
    if (session_) session_->Release();
    outbox_ = nullptr;
    store_ = nullptr;
    session_ = nullptr;
    if (process_) EXPECT_EQ(process_->GetFormCount(), 0u);
    EXPECT_EQ(frames_.alive, 0);
    KrFormFrame::SetCreator(nullptr);
    FormServerTest::TearDown();
    platform::SetClock(nullptr);
  }

  // Splits the 64-bit tick count into the two halves of a FILETIME. At(120) is the pinned time
  // plus 1,200,000,000 ticks, and negative seconds give a time in the past.
  static FILETIME At(std::int64_t secondsFromNow) {
    const std::int64_t ticks = kPinnedNow + secondsFromNow * kTicksPerSecond;
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  }

  // The const_cast only satisfies the MAPI structure. A failed ASSERT in this helper ends the
  // helper and not the test that called it.
  void SetText(IMessage* item, ULONG tag, const std::string& text) {
    SPropValue value{};
    value.ulPropTag = tag;
    value.Value.lpszA = const_cast<char*>(text.c_str());
    ASSERT_EQ(S_OK, item->SetProps(1, &value, nullptr));
  }
  void SetNamedLong(IMessage* item, LONG id, LONG value) {
    KrMAPIUtility utility(session_);
    ASSERT_EQ(S_OK, utility.SetNamedPropLong(item, KrNamedProp(id), value));
  }
  void SetNamedText(IMessage* item, LONG id, const std::string& text) {
    KrMAPIUtility utility(session_);
    ULONG tag = 0;
    ASSERT_EQ(S_OK, utility.GetNamedPropTag(item, KrNamedProp(id), &tag));
    // The tag's type is replaced with PT_STRING8 because SetText hands over a narrow string.
    SetText(item, CHANGE_PROP_TYPE(tag, PT_STRING8), text);
  }
  void SetSubmitTime(IMessage* item, std::int64_t secondsFromNow) {
    SPropValue value{};
    value.ulPropTag = PR_CLIENT_SUBMIT_TIME;
    value.Value.ft = At(secondsFromNow);
    ASSERT_EQ(S_OK, item->SetProps(1, &value, nullptr));
  }
  std::string Text(IMessage* item, ULONG tag) {
    LPSPropValue value = nullptr;
    std::string text = "<none>";
    if (HrGetOneProp(item, tag, &value) == S_OK && PROP_TYPE(value->ulPropTag) == PT_STRING8)
      text = value->Value.lpszA;
    MAPIFreeBuffer(value);
    if (text == "<none>") {
      // Too large to come inline: through the stream.
      KrMAPIUtility utility(session_);
      char* streamed = nullptr;
      if (utility.ReadStreamProperty(item, tag, nullptr, &streamed) == S_OK && streamed) {
        text = streamed;
        MAPIFreeBuffer(streamed);
      }
    }
    return text;
  }
  // Gives -1 for a property that is absent or not a PT_LONG, so a stored -1 cannot be told from a
  // missing one.
  LONG NamedLong(IMessage* item, LONG id) {
    KrMAPIUtility utility(session_);
    LPSPropValue value = nullptr;
    BOOL exists = FALSE;
    LONG out = -1;
    if (utility.GetNamedProp(item, KrNamedProp(id), &value, &exists, 0) == S_OK && exists &&
        PROP_TYPE(value->ulPropTag) == PT_LONG)
      out = value->Value.l;
    MAPIFreeBuffer(value);
    return out;
  }

  // A new saved item of the own class in the SMS outbox (kind 0 SMS, 4 MMS).
  IMessage* NewItem(LONG kind = 0) {
    IMessage* item = nullptr;
    EXPECT_EQ(S_OK, outbox_->CreateMessage(nullptr, 0, &item));
    if (item == nullptr) return nullptr;
    SetText(item, PR_MESSAGE_CLASS, "IPM.Note.Brevix");
    SetNamedLong(item, NP_MESSAGE_TYPE, kind);
    EXPECT_EQ(S_OK, item->SaveChanges(KEEP_OPEN_READWRITE));
    // The list owns the reference and TearDown releases it, so a test must not release the item
    // itself.
    items_.push_back(item);
    return item;
  }
  void Save(IMessage* item) { ASSERT_EQ(S_OK, item->SaveChanges(KEEP_OPEN_READWRITE)); }

  // A form from the class factory with its site, view context and an advised view sink; loaded
  // with the item unless `load` is false.
  OpenForm& NewForm(IMessage* item, bool load = true, ULONG flags = MSGFLAG_UNSENT) {
    // A deque keeps references to its elements valid when more are added at the end, so a test may
    // go on using an earlier OpenForm after opening another.
    forms_.emplace_back();
    OpenForm& open = forms_.back();
    EXPECT_EQ(S_OK, process_->GetClassFactory()->CreateInstance(
                        nullptr, IID_IPersistMessage, reinterpret_cast<void**>(&open.persist)));
    EXPECT_EQ(S_OK,
              open.persist->QueryInterface(IID_IMAPIForm, reinterpret_cast<void**>(&open.form)));
    open.site = new krhost::HostSite(session_, store_, outbox_, item);
    open.site->SetForm(open.persist);
    open.context = new krhost::HostViewContext(open.site);
    open.context->SetForm(open.persist);
    open.sink = new krhost::HostViewSink(nullptr);
    // Advised before Load, so notices that come of loading are recorded too.
    EXPECT_EQ(S_OK, open.form->Advise(open.sink, &open.connection));
    if (load && item != nullptr) EXPECT_EQ(S_OK, open.persist->Load(open.site, item, 0, flags));
    EXPECT_EQ(S_OK, open.form->SetViewContext(open.context));
    return open;
  }

  std::unique_ptr<PinnedWallClock> clock_;
  IMAPISession* session_ = nullptr;
  IMsgStore* store_ = nullptr;
  IMAPIFolder* outbox_ = nullptr;
  std::vector<IMessage*> items_;
  std::deque<OpenForm> forms_;
  FrameRecord frames_;
};

}  // namespace fstest
