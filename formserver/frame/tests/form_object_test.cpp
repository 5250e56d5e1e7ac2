// The form object as the mail client meets it: the persistence protocol's states, the view sinks,
// the dispatch names, stepping to the next item, the form type of an item, and the verbs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/shared/branding/CBranding.h"
#include "formserver/frame/tests/form_object_fixture.h"
#include "formserver/resources/resource.h"
#include "platform/base/paths.h"
#include "platform/gdi/printers.h"
#include "platform/testing/ui_driver.h"

namespace {

using namespace fstest;
namespace fs = std::filesystem;

// ---- states ----

enum Op { kInitNew, kLoad, kSaveNull, kSaveSame, kSaveCompletedNull, kHandsOff, kShutdown };

// One row: the state to start from, the call to make, its result, and the state afterwards. In the
// table, a call that fails leaves the state as it was.
struct StateCase {
  LONG from;
  Op op;
  HRESULT result;
  LONG to;
};

// Crosses the six states with the seven calls, 42 rows in all. State 0 is a fresh form, 1 follows
// InitNew or Load, 2 follows Save, 3 and 4 are what HandsOffMessage makes of 1 and 2, and 5
// follows ShutdownForm.
TEST_F(FormObjectTest, PersistenceStatesOneTable) {
  const StateCase cases[] = {
      {0, kInitNew, S_OK, 1},
      {1, kInitNew, E_UNEXPECTED, 1},
      {2, kInitNew, E_UNEXPECTED, 2},
      {3, kInitNew, S_OK, 1},
      {4, kInitNew, S_OK, 1},
      {5, kInitNew, E_UNEXPECTED, 5},
      {0, kLoad, S_OK, 1},
      {1, kLoad, E_UNEXPECTED, 1},
      {2, kLoad, E_UNEXPECTED, 2},
      {3, kLoad, S_OK, 1},
      {4, kLoad, S_OK, 1},
      {5, kLoad, E_UNEXPECTED, 5},
      {0, kSaveNull, E_UNEXPECTED, 0},
      {1, kSaveNull, E_INVALIDARG, 1},
      {2, kSaveNull, E_UNEXPECTED, 2},
      {3, kSaveNull, E_UNEXPECTED, 3},
      {4, kSaveNull, E_UNEXPECTED, 4},
      {5, kSaveNull, E_UNEXPECTED, 5},
      {0, kSaveSame, E_UNEXPECTED, 0},
      {1, kSaveSame, S_OK, 2},
      {2, kSaveSame, E_UNEXPECTED, 2},
      {3, kSaveSame, E_UNEXPECTED, 3},
      {4, kSaveSame, E_UNEXPECTED, 4},
      {5, kSaveSame, E_UNEXPECTED, 5},
      {0, kSaveCompletedNull, E_UNEXPECTED, 0},
      {1, kSaveCompletedNull, E_UNEXPECTED, 1},
      {2, kSaveCompletedNull, S_OK, 1},
      {3, kSaveCompletedNull, E_INVALIDARG, 3},
      {4, kSaveCompletedNull, E_INVALIDARG, 4},
      {5, kSaveCompletedNull, E_UNEXPECTED, 5},
      {0, kHandsOff, E_UNEXPECTED, 0},
      {1, kHandsOff, S_OK, 3},
      {2, kHandsOff, S_OK, 4},
      {3, kHandsOff, E_UNEXPECTED, 3},
      {4, kHandsOff, E_UNEXPECTED, 4},
      {5, kHandsOff, E_UNEXPECTED, 5},
      {0, kShutdown, S_OK, 5},
      {1, kShutdown, S_OK, 5},
      {2, kShutdown, S_OK, 5},
      {3, kShutdown, S_OK, 5},
      {4, kShutdown, S_OK, 5},
      {5, kShutdown, E_UNEXPECTED, 5},
  };
  IMessage* item = NewItem();
  for (const StateCase& c : cases) {
    // Each row gets a fresh form that is not loaded, because a form cannot be put back to state 0.
    // The item is shared by all rows.
    OpenForm& open = NewForm(item, false);
    IPersistMessage* p = open.persist;
    // The way to each state.
    if (c.from >= 1) ASSERT_EQ(S_OK, p->InitNew(open.site, item));
    // The steps build on each other. For state 4, InitNew leads to 1, Save to 2 and
    // HandsOffMessage to 4; for state 3 the Save is left out.
    if (c.from == 2 || c.from == 4) ASSERT_EQ(S_OK, p->Save(item, TRUE));
    if (c.from == 3 || c.from == 4) ASSERT_EQ(S_OK, p->HandsOffMessage());
    if (c.from == 5) ASSERT_EQ(S_OK, open.form->ShutdownForm(SAVEOPTS_NOSAVE));
    // Makes sure that the way here worked, so that a wrong result below is the fault of the tested
    // call.
    ASSERT_EQ(open.object()->GetState(), c.from);
    // No row expects E_FAIL, so an operation that the switch does not handle would fail the check.
    HRESULT hr = E_FAIL;
    switch (c.op) {
      case kInitNew:
        hr = p->InitNew(open.site, item);
        break;
      case kLoad:
        hr = p->Load(open.site, item, 0, MSGFLAG_UNSENT);
        break;
      case kSaveNull:
        hr = p->Save(nullptr, FALSE);
        break;
      case kSaveSame:
        hr = p->Save(item, TRUE);
        break;
      case kSaveCompletedNull:
        hr = p->SaveCompleted(nullptr);
        break;
      case kHandsOff:
        hr = p->HandsOffMessage();
        break;
      case kShutdown:
        hr = open.form->ShutdownForm(SAVEOPTS_NOSAVE);
        break;
    }
    EXPECT_EQ(hr, c.result) << "state " << c.from << " op " << c.op;
    EXPECT_EQ(open.object()->GetState(), c.to) << "state " << c.from << " op " << c.op;
    // Every failure is the form's last error.
    if (FAILED(hr)) {
      LPMAPIERROR error = nullptr;
      EXPECT_EQ(S_OK, p->GetLastError(hr, 0, &error));
      EXPECT_NE(error, nullptr);
      MAPIFreeBuffer(error);
    }
  }
}

// Save takes the form from state 1 to 2, and SaveCompleted with no message takes it back to 1. The
// form must then still hold the very same item pointer, and the sink must have seen exactly these
// two notices in this order.
TEST_F(FormObjectTest, SaveCompletedKeepsTheItemAndTellsTheSinks) {
  IMessage* item = NewItem();
  OpenForm& open = NewForm(item);
  ASSERT_EQ(S_OK, open.persist->Save(item, TRUE));
  ASSERT_EQ(S_OK, open.persist->SaveCompleted(nullptr));
  EXPECT_EQ(open.object()->GetItem(), item);
  EXPECT_EQ(open.sink->notices, (std::vector<std::string>{"OnNewMessage", "OnSaved"}));
}

// ---- view sinks, dispatch, last error ----

TEST_F(FormObjectTest, ThirtyTwoSinksAndTheirConnections) {
  OpenForm& open = NewForm(NewItem());  // slot 1 is the fixture's sink
  std::vector<krhost::HostViewSink*> sinks;
  for (int i = 0; i < 32; ++i) sinks.push_back(new krhost::HostViewSink(nullptr));
  ULONG connection = 0;
  // The fixture's sink has connection 1, so these 31 get 2 to 32 and fill the table.
  for (int i = 0; i < 31; ++i) ASSERT_EQ(S_OK, open.form->Advise(sinks[i], &connection));
  EXPECT_EQ(connection, 32u);
  EXPECT_EQ(open.form->Advise(sinks[31], &connection), E_OUTOFMEMORY);
  // Connections run from 1 to 32, so 0 and 33 lie just outside either end.
  EXPECT_EQ(open.form->Unadvise(0), E_INVALIDARG);
  EXPECT_EQ(open.form->Unadvise(33), E_INVALIDARG);
  EXPECT_EQ(open.form->Advise(nullptr, &connection), E_INVALIDARG);
  EXPECT_EQ(open.form->Unadvise(5), S_OK);
  EXPECT_EQ(open.form->Unadvise(5), E_INVALIDARG);  // the slot is empty now
  EXPECT_EQ(open.form->Advise(sinks[31], &connection), S_OK);
  // The freed slot is used again: the new sink gets number 5, not a number after 32.
  EXPECT_EQ(connection, 5u);
  for (auto* sink : sinks) sink->Release();
}

// The sinks are asked in the order of their connections: the fixture's, then second, then third.
// The first lets the print go on, the second cancels, and its answer becomes the result.
TEST_F(FormObjectTest, OnPrintStopsAtTheFirstCancel) {
  OpenForm& open = NewForm(NewItem());
  auto* second = new krhost::HostViewSink(nullptr);
  auto* third = new krhost::HostViewSink(nullptr);
  ULONG connection = 0;
  open.form->Advise(second, &connection);
  open.form->Advise(third, &connection);
  second->printAnswer = MAPI_E_USER_CANCEL;
  // The third would cancel as well, so the returned code cannot show who stopped the print. Its
  // empty list of notices does.
  third->printAnswer = MAPI_E_USER_CANCEL;
  EXPECT_EQ(open.object()->Notifier().OnPrint(1, S_FALSE), MAPI_E_USER_CANCEL);
  // The status S_FALSE has the value 1, which the sink writes as 0x00000001.
  EXPECT_EQ(open.sink->notices.back(), "OnPrint 1 0x00000001");
  EXPECT_EQ(second->notices.back(), "OnPrint 1 0x00000001");
  EXPECT_EQ(third->notices.size(), 0u);
  second->Release();
  third->Release();
}

TEST_F(FormObjectTest, AfterShutdownOnlyIUnknown) {
  OpenForm& open = NewForm(NewItem());
  ASSERT_EQ(S_OK, open.form->ShutdownForm(SAVEOPTS_NOSAVE));
  EXPECT_EQ(open.sink->notices.back(), "OnShutdown");
  // Starts as something other than null, so that the first refused query is seen to clear it.
  void* out = reinterpret_cast<void*>(1);
  for (const IID* iid :
       {&IID_IMAPIForm, &IID_IPersistMessage, &IID_IDispatch, &IID_IMAPIFormAdviseSink}) {
    EXPECT_EQ(open.persist->QueryInterface(*iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  IUnknown* unknown = nullptr;
  // COM asks that IUnknown can still be had for as long as the object lives; the fixture still
  // holds references to this one.
  ASSERT_EQ(S_OK, open.persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
  unknown->Release();
  EXPECT_EQ(open.form->ShutdownForm(SAVEOPTS_NOSAVE), E_UNEXPECTED);
  // The same dead form gives E_UNEXPECTED for a valid save option and E_INVALIDARG for 3, so the
  // option is checked before the state.
  EXPECT_EQ(open.form->ShutdownForm(3), E_INVALIDARG);
}

// Names are matched with regard to case: "Display" is found and "display" is not, which leaves
// DISPID_UNKNOWN in the id.
TEST_F(FormObjectTest, DispatchNamesAndTheEntryId) {
  IMessage* item = NewItem();
  OpenForm& open = NewForm(item);
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(S_OK, open.persist->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
  struct NameCase {
    const char16_t* name;
    HRESULT result;
    DISPID id;
  } names[] = {{u"Display", S_OK, 0xF0A6},
               {u"Close", S_OK, 0xF023},
               {u"display", DISP_E_UNKNOWNNAME, DISPID_UNKNOWN}};
  for (const NameCase& c : names) {
    // GetIDsOfNames takes pointers to writable text, so the constant name is copied first.
    std::u16string text = c.name;
    LPOLESTR list[] = {text.data()};
    DISPID id = 0;
    EXPECT_EQ(dispatch->GetIDsOfNames(IID_NULL, list, 1, 0, &id), c.result);
    EXPECT_EQ(id, c.id);
  }
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  // This property is the item's entry identifier as upper-case hex text. The loop below builds the
  // same text from the item itself to compare with.
  ASSERT_EQ(S_OK, dispatch->Invoke(0xF01E, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result,
                                   nullptr, nullptr));
  ASSERT_EQ(result.vt, VT_BSTR);
  LPSPropValue id = nullptr;
  ASSERT_EQ(S_OK, HrGetOneProp(item, PR_ENTRYID, &id));
  std::string hex;
  for (ULONG i = 0; i < id->Value.bin.cb; ++i) {
    // Two digits and the closing zero. A byte of 10 becomes "0A", so every byte takes exactly two
    // characters.
    char two[3];
    std::snprintf(two, sizeof two, "%02X", id->Value.bin.lpb[i]);
    hex += two;
  }
  MAPIFreeBuffer(id);
  // Copying 16-bit characters into a narrow string loses nothing here, as hex digits are plain
  // ASCII.
  EXPECT_EQ(std::string(result.bstrVal, result.bstrVal + SysStringLen(result.bstrVal)), hex);
  VariantClear(&result);
  EXPECT_EQ(
      dispatch->Invoke(0xF0FF, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
      DISP_E_MEMBERNOTFOUND);
  // "Close" shuts the form down without saving.
  EXPECT_EQ(S_OK, dispatch->Invoke(0xF023, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr,
                                   nullptr));
  // 0xF023 is the id that the name "Close" gave above, so a caller that works by name ends in this
  // state too.
  EXPECT_EQ(open.object()->GetState(), KrFormServer::kDead);
  dispatch->Release();
}

TEST_F(FormObjectTest, ViewContextAdviseSinkAndViewStatus) {
  OpenForm& open = NewForm(NewItem());
  LPMAPIVIEWCONTEXT context = nullptr;
  EXPECT_EQ(open.form->GetViewContext(nullptr), E_INVALIDARG);
  ASSERT_EQ(S_OK, open.form->GetViewContext(&context));
  EXPECT_EQ(context, open.context);
  // GetViewContext hands out a reference of its own, which the caller has to release.
  context->Release();
  EXPECT_NE(open.context->AdviseSink(), nullptr);
  // The status change below needs a frame to act on, and the form has none until it is opened.
  ASSERT_EQ(S_OK, open.form->DoVerb(EXCHIVERB_OPEN, nullptr, 0, nullptr));
  KrFormFrame* frame = open.object()->GetFrame();
  ASSERT_NE(frame, nullptr);
  // The viewer's change of status reaches the frame's next and previous commands.
  EXPECT_EQ(S_OK, open.context->AdviseSink()->OnChange(VCSTATUS_NEXT));
  // VCSTATUS_NEXT sets one flag, so the next command turns on while the previous one stays off.
  EXPECT_TRUE(frame->IsNextEnabled());
  EXPECT_FALSE(frame->IsPrevEnabled());
  // A context whose status has bit 0x8 gets no advise sink; none at all: S_FALSE.
  auto* modal = new krhost::HostViewContext(open.site);
  modal->viewStatus = 0x8;
  ASSERT_EQ(S_OK, open.form->SetViewContext(modal));
  // Setting a new context takes the form's sink away from the old one, so a viewer that was
  // replaced can no longer steer this form.
  EXPECT_EQ(open.context->AdviseSink(), nullptr);  // the old context let go of the form
  EXPECT_EQ(modal->AdviseSink(), nullptr);
  modal->Release();
  ASSERT_EQ(S_OK, open.form->SetViewContext(nullptr));
  // The variable still holds the pointer from the first call, so the null checked below shows that
  // the form clears it.
  EXPECT_EQ(S_FALSE, open.form->GetViewContext(&context));
  EXPECT_EQ(context, nullptr);
}

// The test goes in through the form and looks at the item: the recipient table is read from the
// item, where the replaced list has to show up.
TEST_F(FormObjectTest, ReplacedRecipientsReachTheItem) {
  IMessage* item = NewItem();
  OpenForm& open = NewForm(item);
  LPADRLIST list = nullptr;
  ASSERT_EQ(S_OK, MAPIAllocateBuffer(static_cast<ULONG>(CbNewADRLIST(1)),
                                     reinterpret_cast<LPVOID*>(&list)));
  LPSPropValue values = nullptr;
  // The property array is a block of its own and not chained to the list, because MAPI frees the
  // properties of each address list entry separately.
  ASSERT_EQ(S_OK, MAPIAllocateBuffer(3 * sizeof(SPropValue), reinterpret_cast<LPVOID*>(&values)));
  values[0].ulPropTag = PR_RECIPIENT_TYPE;
  values[0].Value.l = MAPI_TO;
  values[1].ulPropTag = PR_DISPLAY_NAME;
  values[1].Value.lpszA = const_cast<char*>("Cecilia Dahl");
  values[2].ulPropTag = PR_ADDRTYPE;
  values[2].Value.lpszA = const_cast<char*>("SMTP");
  list->cEntries = 1;
  list->aEntries[0] = {0, 3, values};
  ASSERT_EQ(S_OK, open.object()->ReplaceMessageRecipients(list));
  // The form keeps the caller's list itself and not a copy, so freeing it here would leave the
  // form with a dead pointer.
  EXPECT_EQ(open.object()->GetAdrList(), list);
  LPMAPITABLE table = nullptr;
  ASSERT_EQ(S_OK, item->GetRecipientTable(0, &table));
  ULONG rows = 0;
  table->GetRowCount(0, &rows);
  table->Release();
  // NewItem adds no recipients, so this one row comes from the list.
  EXPECT_EQ(rows, 1u);
}

// ---- the next item ----

TEST_F(FormObjectTest, OnActivateNextByClassAndUnsentFlag) {
  OpenForm& open = NewForm(NewItem(), true, MSGFLAG_UNSENT);
  // Fetched while the form is alive, because after ShutdownForm the query for this interface is
  // refused.
  IMAPIFormAdviseSink* sink = nullptr;
  ASSERT_EQ(S_OK,
            open.persist->QueryInterface(IID_IMAPIFormAdviseSink, reinterpret_cast<void**>(&sink)));
  IPersistMessage* next = reinterpret_cast<IPersistMessage*>(1);
  // Lower case on purpose: the item's class is "IPM.Note.Brevix", and the comparison has to ignore
  // case.
  char own[] = "ipm.note.brevix";
  EXPECT_EQ(sink->OnActivateNext(own, 0, MSGFLAG_UNSENT, &next), S_OK);
  EXPECT_EQ(next, nullptr);
  char note[] = "IPM.Note";
  EXPECT_EQ(sink->OnActivateNext(note, 0, MSGFLAG_UNSENT, &next), S_FALSE);
  const size_t before = process_->GetFormCount();
  // The class still matches, but the form was loaded as unsent and this item is not, so a second
  // form is made.
  EXPECT_EQ(sink->OnActivateNext(own, 0, 0, &next), S_OK);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(process_->GetFormCount(), before + 1);
  EXPECT_EQ(static_cast<KrFormServer*>(next)->GetRefCount(), 1);  // held once, by the caller
  // The caller's reference is the last one, so this release destroys the new form and the count
  // falls back.
  next->Release();
  EXPECT_EQ(process_->GetFormCount(), before);
  EXPECT_EQ(sink->OnActivateNext(own, 0, 0, nullptr), E_INVALIDARG);
  open.form->ShutdownForm(SAVEOPTS_NOSAVE);
  // A dead form answers S_FALSE and not an error, even for its own class.
  EXPECT_EQ(sink->OnActivateNext(own, 0, 0, &next), S_FALSE);
  sink->Release();
}

TEST_F(FormObjectTest, NextItemThroughTheViewContext) {
  IMessage* first = NewItem();
  SetText(first, PR_SUBJECT, "first");
  Save(first);
  SetText(NewItem(), PR_SUBJECT, "second");
  // NewItem has just added the second item to the list, so back() is that item. The subject was
  // set after NewItem's own save and needs this one.
  Save(items_.back());
  OpenForm& open = NewForm(first, true, MSGFLAG_UNSENT);
  ASSERT_EQ(S_OK, open.form->DoVerb(EXCHIVERB_OPEN, nullptr, 0, nullptr));
  // The same unsent flag: this form shows the next item itself, in a new frame.
  open.object()->CmdNext(VCDIR_NEXT);
  ASSERT_NE(open.object()->GetItem(), nullptr);
  EXPECT_EQ(Text(open.object()->GetItem(), PR_SUBJECT), "second");
  EXPECT_EQ(open.object()->GetState(), KrFormServer::kNormal);
  // Two frames were built and one is left: the first frame went away when the form moved on to the
  // second item.
  EXPECT_EQ(frames_.alive, 1);
  EXPECT_EQ(frames_.built, 2);
  // The context has moved on with the form and now stands on the second item, which has no
  // successor.
  EXPECT_EQ(MAPI_E_NOT_FOUND, open.context->ActivateNext(VCDIR_NEXT, nullptr));  // the last one
}

TEST_F(FormObjectTest, NextSentItemGoesToANewFormAndThisOneCloses) {
  // The profile's Inbox: a plain note, then a received item of the own class.
  CStore store(session_);
  ASSERT_EQ(S_OK, store.Initialize(session_));
  IMAPIFolder* inbox = nullptr;
  ASSERT_EQ(S_OK, store.OpenFolder(CStore::kInbox, &inbox, FALSE));
  IMAPITable* table = nullptr;
  ASSERT_EQ(S_OK, inbox->GetContentsTable(0, &table));
  // One column is asked for, so the entry identifier is property 0 of each row.
  SizedSPropTagArray(1, columns) = {1, {PR_ENTRYID}};
  LPSRowSet rows = nullptr;
  ASSERT_EQ(S_OK, HrQueryAllRows(table, reinterpret_cast<LPSPropTagArray>(&columns), nullptr,
                                 nullptr, 0, &rows));
  table->Release();
  ASSERT_EQ(rows->cRows, 2u);
  IMessage* welcome = nullptr;
  ULONG type = 0;
  // This refers into the row set, so the rows may be freed only after OpenEntry has used it.
  const SBinary& id = rows->aRow[0].lpProps[0].Value.bin;
  ASSERT_EQ(S_OK, inbox->OpenEntry(id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr, MAPI_MODIFY,
                                   &type, reinterpret_cast<LPUNKNOWN*>(&welcome)));
  FreeProws(rows);
  // From here TearDown releases the note along with the items made by NewItem.
  items_.push_back(welcome);
  OpenForm& open = NewForm(nullptr, false);
  // NewForm built its site and context on the SMS outbox. Both are replaced with ones on the
  // Inbox, so that stepping to the next item walks that folder.
  open.site->Release();
  open.context->Release();
  open.site = new krhost::HostSite(session_, store_, inbox, welcome);
  open.site->SetForm(open.persist);
  open.context = new krhost::HostViewContext(open.site);
  open.context->SetForm(open.persist);
  inbox->Release();
  // The note is loaded as unsent while the item after it is a received one. The flags differ, so
  // CmdNext cannot reuse this form.
  ASSERT_EQ(S_OK, open.persist->Load(open.site, welcome, 0, MSGFLAG_UNSENT));
  ASSERT_EQ(S_OK, open.form->SetViewContext(open.context));
  ASSERT_EQ(S_OK, open.form->DoVerb(EXCHIVERB_OPEN, nullptr, 0, nullptr));
  // Kept now, because the form has no frame to ask once it has moved on.
  HWND window = open.object()->GetFrameHwnd();
  IPersistMessage* taken = nullptr;
  // Stands in for the client that receives the new form. The pointer becomes the test's own, and
  // without the release at the end the form count in TearDown would not be 0.
  open.context->onNewForm = [&](IPersistMessage* form, krhost::HostSite*) { taken = form; };
  open.object()->CmdNext(VCDIR_NEXT);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(Text(static_cast<KrFormServer*>(taken)->GetItem(), PR_SUBJECT), "Reminder");
  EXPECT_EQ(open.object()->GetState(), KrFormServer::kDead);
  EXPECT_EQ(open.object()->GetFrame(), nullptr);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(frames_.alive, 0);
  taken->Release();
}

// ---- form type ----

struct TypeCase {
  // Shown in failure messages, and also compared below to pick out the row that needs a language
  // file.
  const char* name;
  const char* comment;  // null: none
  LONG replyFlag;       // -1: absent
  LONG status;          // 0x8100, -1: absent
  bool messageId;
  bool hasSubmit;
  // Seconds from the pinned time, negative for the past; used only when hasSubmit is set.
  std::int64_t submit;
  LONG itemState;  // 0x8034, -1: absent
  LONG formType;
};

TEST_F(FormObjectTest, FormTypeAndEditability) {
  // Some rows differ in a single value. "sent" has a message id and gives type 0; "received" lacks
  // it and gives 2. "compose state" is "sent" with item state 2, and "translated sending label" is
  // "sent" with another comment; both give 1. In the 90-second row the item is due in 80 seconds
  // and gives 0, while the rows due in 100 seconds, with other statuses, give 1.
  const TypeCase cases[] = {
      {"no comment", nullptr, -1, -1, false, false, 0, -1, 1},
      {"pending", "Pending", -1, -1, false, false, 0, -1, 1},
      {"scheduled", "Scheduled", -1, -1, false, false, 0, -1, 1},
      {"server scheduled 7", "Sent", -1, 7, true, true, 100, -1, 1},
      {"client changed 13", "Sent", -1, 13, true, true, 100, -1, 1},
      {"90-second rule", "Pending", -1, 3, true, true, 80, -1, 0},
      {"in error, resent", "Error, please resend this message", -1, 2, true, true, -3600, -1, 1},
      {"sent", "Sent", -1, 1, true, false, 0, -1, 0},
      {"received", "Sent", -1, 1, false, false, 0, -1, 2},
      {"reply flag", "", 1, -1, false, false, 0, -1, 2},
      {"compose state", "Sent", -1, 1, true, false, 0, 2, 1},
      {"translated sending label", "Wird gesendet", -1, 1, true, false, 0, -1, 1},
  };
  for (const TypeCase& c : cases) {
    IMessage* item = NewItem();
    if (c.comment != nullptr) SetText(item, PR_COMMENT, c.comment);
    // Values of -1 are not written at all, so the property is truly missing from the item and not
    // merely zero.
    if (c.replyFlag >= 0) SetNamedLong(item, NP_OPEN_AS_REPLY, c.replyFlag);
    if (c.status >= 0) SetNamedLong(item, NP_MESSAGE_STATUS, c.status);
    if (c.messageId) SetNamedText(item, NP_MSG_GUID, "{5E0B1C3A-1111-2222-3333-444455556666}");
    if (c.hasSubmit) SetSubmitTime(item, c.submit);
    if (c.itemState >= 0) SetNamedLong(item, NP_FORM_STATE, c.itemState);
    Save(item);
    if (std::string(c.name) == "translated sending label") {
      // The label the submission writes, in the user's language.
      std::filesystem::create_directories(sandbox_.Path("install"));
      // The temporary stream closes at the end of this statement, so the file is complete before
      // the form is opened. It stays for the rest of the test, but this row is the last, so no
      // other row reads its label.
      std::ofstream(sandbox_.Path("install") + "/zu.lang")
          << "[Labels]\nsendMessage.LabelSending=Wird gesendet\n";
    }
    OpenForm& open = NewForm(item);
    ASSERT_EQ(S_OK, open.form->DoVerb(EXCHIVERB_OPEN, nullptr, 0, nullptr)) << c.name;
    EXPECT_EQ(open.object()->GetFormType(), c.formType) << c.name;
    // Calling back() on an empty vector is undefined, so the test stops here if no call was
    // recorded.
    ASSERT_FALSE(frames_.calls.empty());
    // The record collects calls over all rows, so the last entry is the one that belongs to this
    // row.
    EXPECT_EQ(frames_.calls.back(), "CreateFormView 129 " + std::to_string(c.formType)) << c.name;
    open.form->ShutdownForm(SAVEOPTS_NOSAVE);
  }
}

// ---- verbs ----

TEST_F(FormObjectTest, NegativeAndUnknownVerbs) {
  OpenForm& open = NewForm(NewItem());
  EXPECT_EQ(S_OK, open.form->DoVerb(-1, nullptr, 0, nullptr));
  EXPECT_EQ(frames_.built, 1);
  EXPECT_EQ(S_OK, open.form->DoVerb(-2, open.context, 0, nullptr));
  EXPECT_EQ(frames_.built, 2);  // every open replaces the frame
  EXPECT_EQ(frames_.alive, 1);
  // Taken after the second open, so this is the window of the frame that replaced the first.
  HWND window = open.object()->GetFrameHwnd();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(S_OK, open.form->DoVerb(-3, nullptr, 0, nullptr));
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_EQ(E_NOTIMPL, open.form->DoVerb(-4, nullptr, 0, nullptr));
  EXPECT_EQ(MAPI_E_NO_SUPPORT, open.form->DoVerb(107, nullptr, 0, nullptr));
  // Hiding keeps the frame, and the refused verbs neither build nor destroy one.
  EXPECT_EQ(frames_.alive, 1);
}

// A reminder due in 120 seconds is refused and one due in 30 seconds opens, so the limit lies
// between them.
TEST_F(FormObjectTest, ReminderDueLaterIsRefusedWithTheInformationWindow) {
  struct Case {
    std::int64_t due;
    bool opens;
  } cases[] = {{120, false}, {30, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.due);
    IMessage* item = NewItem();
    SetNamedLong(item, NP_SMS_REMINDER, 1);
    SetSubmitTime(item, c.due);
    Save(item);
    // The counter runs on through both cases, so each case compares with its value from before the
    // open.
    const int built = frames_.built;
    OpenForm& open = NewForm(item);
    platform::testing::UiDriver driver;
    std::string title, text;
    // Starts as true, so the false expected below can only come from the handler having run.
    bool checkShown = true;
    std::vector<int> buttons;
    // The case that opens gets no handler, as no window may appear there.
    if (!c.opens)
      driver.OnDialog(IDD_INFORMATION_WINDOW, [&](platform::testing::UiWindow& w) {
        char caption[128] = {};
        GetWindowTextA(w.hwnd(), caption, sizeof caption);
        title = caption;
        text = w.Text(IDC_INFO_TEXT);
        checkShown = IsWindowVisible(w.Control(IDC_INFO_CHECK));
        // Goes through the whole range of button ids and collects the visible ones, so an extra
        // button would show up in the list.
        for (int id = IDC_INFO_BUTTON_FIRST; id <= IDC_INFO_BUTTON_LAST; ++id)
          if (IsWindowVisible(w.Control(id))) buttons.push_back(id);
        EXPECT_TRUE(
            w.Render(platform::testing::ScopedSandbox::ArtefactPath("reminder_refused.png")));
        // Presses the one button the window shows, so that it closes and the refused open can
        // finish.
        w.Click(2010);
      });
    // The result is S_OK in both cases. A refusal shows only in the window, the dead form and the
    // missing frame.
    EXPECT_EQ(S_OK, open.form->DoVerb(EXCHIVERB_OPEN, nullptr, 0, nullptr));
    EXPECT_TRUE(driver.Boxes().empty());
    if (c.opens) {
      EXPECT_EQ(frames_.built, built + 1);
      EXPECT_TRUE(driver.DialogsShown().empty());
      // Needed only here: the refused form has already shut itself down.
      open.form->ShutdownForm(SAVEOPTS_NOSAVE);
    } else {
      EXPECT_EQ(frames_.built, built);
      EXPECT_EQ(open.object()->GetState(), KrFormServer::kDead);
      EXPECT_EQ(driver.DialogsShown(), std::vector<int>{IDD_INFORMATION_WINDOW});
      EXPECT_EQ(driver.StepsLeft(), 0);
      EXPECT_EQ(text,
                "To view, change or delete the SMS reminder, please open the corresponding item "
                "in the Calendar.");
      EXPECT_EQ(title, GetBranding().GetText("Message.txtError", "<appname> Error"));
      EXPECT_FALSE(checkShown);
      EXPECT_EQ(buttons, std::vector<int>{2010});
    }
  }
}

TEST_F(FormObjectTest, KindTheFrameCannotLoadLeavesNoFrame) {
  // Two ways to fail. With kind 2 the test frame refuses nothing itself, so the failure comes from
  // the form's own code; with kind 0 the test frame is told to refuse.
  for (bool failLoad : {false, true}) {
    IMessage* item = NewItem(failLoad ? 0 : 2);
    frames_.failLoad = failLoad;
    OpenForm& open = NewForm(item);
    // Here E_OUTOFMEMORY stands for a view that could not be made, not for a real lack of memory.
    EXPECT_EQ(E_OUTOFMEMORY, open.form->DoVerb(EXCHIVERB_OPEN, nullptr, 0, nullptr));
    EXPECT_EQ(open.object()->GetFrame(), nullptr);
    // Whatever frame was begun must also be destroyed, not merely dropped by the form.
    EXPECT_EQ(frames_.alive, 0);
    open.form->ShutdownForm(SAVEOPTS_NOSAVE);
  }
}

TEST_F(FormObjectTest, PrintSpoolsOnePageNamedByTheApplication) {
  OpenForm& open = NewForm(NewItem());
  const std::string folder = platform::PrinterSpoolFolder(platform::kStandInPrinter);
  EXPECT_EQ(S_OK, open.form->DoVerb(EXCHIVERB_PRINT, open.context, 0, nullptr));
  EXPECT_EQ(open.sink->notices.back(), "OnPrint 1 0x00000001");
  std::vector<std::string> pages;
  // Lists the spool folder itself, so a second page or a leftover file would make the count wrong.
  for (const auto& entry : fs::directory_iterator(folder)) pages.push_back(entry.path().string());
  ASSERT_EQ(pages.size(), 1u);
  const std::string title = GetBranding().GetText("Main.txtApplicationName", "<appname>");
  // Searching backwards from position 0 can match only at the start, so this checks that the file
  // name begins with the application's name.
  EXPECT_EQ(fs::path(pages[0]).filename().string().rfind(title, 0), 0u) << pages[0];
  fs::copy_file(pages[0], platform::testing::ScopedSandbox::ArtefactPath("form_print_page.png"),
                fs::copy_options::overwrite_existing);
  // Without a printer the print fails and the sinks hear so.
  ASSERT_TRUE(platform::RemovePrinter(platform::kStandInPrinter));
  EXPECT_EQ(E_FAIL, open.form->DoVerb(EXCHIVERB_PRINT, open.context, 0, nullptr));
  // The same notice as for a good print, now with the value of E_FAIL as its status.
  EXPECT_EQ(open.sink->notices.back(), "OnPrint 1 0x80004005");
}

TEST_F(FormObjectTest, SaveAsWritesTheFixedTextUnlessWideIsAsked) {
  OpenForm& open = NewForm(NewItem());
  EXPECT_EQ(S_OK, open.form->DoVerb(EXCHIVERB_SAVEAS, open.context, 0, nullptr));
  EXPECT_EQ(open.context->SavedBytes(), std::string("This space for rent\r\n"));
  // Nineteen characters plus carriage return and line feed make 21, so no closing zero is written.
  EXPECT_EQ(open.context->SavedBytes().size(), 21u);
  // The context hands these flags to the form when it is asked to save, so they have to be set
  // before the second verb.
  open.context->saveFlags = MAPI_UNICODE;
  EXPECT_EQ(static_cast<HRESULT>(0x80040103),
            open.form->DoVerb(EXCHIVERB_SAVEAS, open.context, 0, nullptr));
}

}  // namespace
