// The composer frame's side of the mail client's address book: the MAPI address dialog over the
// message's three recipient lists, the chosen entries turned into recipients with their phone
// numbers, and the number selection where a list holds several usable numbers.
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/Utils/DiagnosticNames.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "common/shared/xlist/CSelectNumbers.h"
#include "countrycodes/KrCountryCodesWrapper.h"
#include "formserver/frame/CMainFrame.h"
#include "formserver/frame/KrFormServer.h"
#include "foundation/settings/KrFormSettings.h"
#include "foundation/settings/KrSettings.h"
#include "platform/framework/afx_exception.h"
#include "platform/xml/com_error.h"

// The loop wrapper turns the two statements into one, so a call followed by a semicolon fits
// wherever a single statement does. Each record carries the ShowAddressBook name, also when a
// helper writes it.
#define ADDRESS_TRACE(level, ...)                                                         \
  do {                                                                                    \
    KrTraceRecord address_record = KR_TRACE_RECORD(level, "CMainFrame::ShowAddressBook"); \
    WriteTrace(&address_record, __VA_ARGS__);                                             \
  } while (0)

namespace {

// Number types run from 1 to 6. An array indexed by type therefore has kNumberTypes + 1 slots and
// leaves slot 0 unused.
constexpr int kNumberTypes = 6;
// Must match the values BuildEntry fills, indexes 0 to 5: it sizes the buffer and becomes the
// entry's cValues.
constexpr ULONG kPrefilledProps = 6;
// The wells of the three lists, in the order of their recipient types.
constexpr ULONG kWellTypes[] = {MAPI_TO, MAPI_CC, MAPI_BCC};

// The phone numbers read from a chosen mail user; the first and the last two repeat earlier tags
// and only stand in for an empty value.
constexpr ULONG kPhoneTags[] = {
    PR_MOBILE_TELEPHONE_NUMBER,    PR_MOBILE_TELEPHONE_NUMBER,   PR_CAR_TELEPHONE_NUMBER,
    PR_HOME_TELEPHONE_NUMBER,      PR_HOME2_TELEPHONE_NUMBER,    PR_BUSINESS_TELEPHONE_NUMBER,
    PR_BUSINESS2_TELEPHONE_NUMBER, PR_BUSINESS_TELEPHONE_NUMBER, PR_BUSINESS2_TELEPHONE_NUMBER,
};

// Frees an address list on every path.
struct AdrListHolder {
  // The dialog gets the address of this pointer and may put another list here; the destructor
  // frees whichever one it holds at the end.
  LPADRLIST list = nullptr;
  ~AdrListHolder() { FreePadrlist(list); }
};

// Returns a copy, so the text outlives the MAPI buffer it came from. An index past the end gives
// an empty string.
std::string StringAt(const SPropValue* values, ULONG count, ULONG index) {
  if (values == nullptr || index >= count) return {};
  const SPropValue& v = values[index];
  // GetProps marks a value it could not deliver with the type PT_ERROR, and the union then holds
  // an error code instead of a pointer. The type must be tested before the text is read.
  if (PROP_TYPE(v.ulPropTag) != PT_STRING8 || v.Value.lpszA == nullptr) return {};
  return v.Value.lpszA;
}

// One pre-filled entry: the six properties in one buffer, their texts and bytes chained to it.
// False when the buffer cannot be had; nothing is left allocated then.
bool BuildEntry(CRecipient& recipient, ULONG recipientType, ADRENTRY& entry) {
  LPSPropValue values = nullptr;
  // Each entry needs a buffer of its own, separate from the list's, because freeing an address
  // list frees the properties entry by entry.
  if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(kPrefilledProps * sizeof(SPropValue)),
                                reinterpret_cast<void**>(&values))))
    return false;
  auto copy_text = [values](const std::string& text, LPSTR* out) {
    void* buffer = nullptr;
    if (FAILED(MAPIAllocateMore(static_cast<ULONG>(text.size() + 1), values, &buffer)))
      return false;
    // The extra byte is the terminating null.
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *out = static_cast<LPSTR>(buffer);
    return true;
  };
  std::vector<BYTE> id;
  recipient.GetEntryIdBinary(id);
  void* idBytes = nullptr;
  // Asks for at least one byte, so an empty entry id still gets a valid pointer, with a count of
  // 0.
  bool ok = SUCCEEDED(
      MAPIAllocateMore(static_cast<ULONG>(std::max<size_t>(id.size(), 1)), values, &idBytes));
  if (ok && !id.empty()) std::memcpy(idBytes, id.data(), id.size());
  values[0].ulPropTag = PR_ENTRYID;
  values[0].Value.bin.cb = static_cast<ULONG>(id.size());
  values[0].Value.bin.lpb = static_cast<LPBYTE>(idBytes);
  values[1].ulPropTag = PR_RECIPIENT_TYPE;
  values[1].Value.l = static_cast<LONG>(recipientType);
  values[2].ulPropTag = PR_DISPLAY_NAME;
  // After the first failure the remaining copies are skipped. The tags are still written, which
  // does no harm as the whole buffer is then dropped.
  ok = ok && copy_text(recipient.GetDisplayName(), &values[2].Value.lpszA);
  values[3].ulPropTag = PR_ADDRTYPE;
  // ShowAddressBook maps this back when the dialog returns: "EX" becomes parent container 0 and
  // anything else 1. Both places have to change together.
  ok = ok && copy_text(recipient.GetParentContainer() ? "SMTP" : "EX", &values[3].Value.lpszA);
  values[4].ulPropTag = PR_DISPLAY_TYPE;
  values[4].Value.l = recipient.GetDisplayType();
  values[5].ulPropTag = PR_OBJECT_TYPE;
  values[5].Value.l = recipient.GetObjectType();
  if (!ok) {
    // Freeing the first buffer also frees the blocks chained to it with MAPIAllocateMore.
    MAPIFreeBuffer(values);
    return false;
  }
  entry.ulReserved1 = 0;
  entry.cValues = kPrefilledProps;
  entry.rgPropVals = values;
  return true;
}

// The address list the dialog starts with: every recipient of the three lists whose entry could
// be built. A recipient whose buffer cannot be had is left out (and counted out), so the dialog
// never meets an empty entry.
LPADRLIST BuildPrefilledList(CRecipientList* lists[3]) {
  size_t total = 0;
  // A negative count is taken as 0; cast to size_t it would become a huge number.
  for (int i = 0; i < 3; ++i) total += static_cast<size_t>(std::max(lists[i]->GetCount(), 0));
  if (total == 0) return nullptr;
  LPADRLIST list = nullptr;
  // Sized for all recipients, while cEntries counts only those filled in. With five recipients and
  // one left out, the list has room for five and reports four.
  if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(CbNewADRLIST(total)),
                                reinterpret_cast<void**>(&list))))
    return nullptr;
  list->cEntries = 0;
  for (int i = 0; i < 3; ++i) {
    for (int r = 0; r < lists[i]->GetCount(); ++r) {
      CRecipient* recipient = lists[i]->GetRecipient(r);
      if (recipient == nullptr) continue;
      // Writes into the first free slot. The count goes up only after success, so the slot of a
      // failed entry is used again by the next recipient.
      if (!BuildEntry(*recipient, kWellTypes[i], list->aEntries[list->cEntries])) {
        ADDRESS_TRACE(1, "No memory for the entry of \"%s\": it is left out",
                      recipient->GetDisplayName().c_str());
        continue;
      }
      ++list->cEntries;
    }
  }
  return list;
}

// Either property is enough. ShowAddressBook tests for a mail user first, so an entry that matches
// both kinds is handled as a mail user.
bool IsMailUserEntry(ULONG displayType, ULONG objectType) {
  return displayType == DT_MAILUSER || displayType == DT_REMOTE_MAILUSER ||
         objectType == MAPI_MAILUSER;
}
bool IsDistListEntry(ULONG displayType, ULONG objectType) {
  return displayType == DT_DISTLIST || displayType == DT_PRIVATE_DISTLIST ||
         objectType == MAPI_DISTLIST;
}

}  // namespace

std::string CMainFrame::ConvertNumberForCountry(const std::string& text, const std::string& country,
                                                const std::string& reference) {
  try {
    KrCountryCodesWrapper& codes = KrCountryCodesWrapper::GetInstance();
    // The setting decides the form of the result for all callers. An exception gives an empty
    // string, which callers read as "not a number".
    if (KrSettings::GetConvertToMsisdn() != 0)
      return codes.ConvertToMsisdn(text, country, reference);
    return codes.ConvertToNumber(text, country, reference);
  } catch (...) {
    return {};
  }
}

bool CMainFrame::ChooseNumbers(CRecipientList& found, int usableNumbers) {
  // A list with more usable numbers than recipients asks which ones to use.
  const int count = found.GetCount();
  // Two recipients with three usable numbers between them bring up the dialog; with two usable
  // numbers there is nothing to choose. With at most one number type in use the question is
  // skipped too.
  if (count == 0 || KrSettings::CountValidNumberTypes() <= 1 || usableNumbers <= count)
    return false;
  CSelectNumbers select(nullptr);
  select.SetRecipientList(&found);
  // The dialog's result is not looked at, so true means that it was shown, not that the user
  // confirmed it.
  select.DoModal();
  return true;
}

HRESULT CMainFrame::ShowAddressBook(int kind, CRecipientList& to, CRecipientList& cc,
                                    CRecipientList& bcc, HWND parent) {
  // Declared outside the try block so the handlers at the end can tell whether a call had already
  // failed.
  HRESULT hr = S_OK;
  LPADRBOOK book = nullptr;
  // Holds a reference to the pointer, not its value, so it releases the book that OpenAddressBook
  // stores later, on every way out.
  struct BookHolder {
    LPADRBOOK& book;
    ~BookHolder() {
      if (book != nullptr) book->Release();
    }
  } bookHolder{book};
  try {
    // Nothing is shown in these cases and the result is still success, so S_OK alone does not tell
    // the caller that a dialog appeared.
    if (KrSettings::GetPreferredAB(1) != 1 || m_pKrFormServer == nullptr) return S_OK;
    LPMAPISESSION session = m_pKrFormServer->GetMAPISession();
    if (session == nullptr) return S_OK;

    hr = session->OpenAddressBook(reinterpret_cast<ULONG_PTR>(parent), nullptr, 0, &book);
    // A warning, not a failure: some providers did not open, but the book is usable and the dialog
    // goes ahead.
    if (hr == MAPI_W_ERRORS_RETURNED) {
      ADDRESS_TRACE(1, "%s",
                    "The containers of one or more address book providers could not be opened.");
    } else if (FAILED(hr)) {
      ADDRESS_TRACE(1, "Failed to open the address book interface : %s",
                    GetKrErrorName(hr).c_str());
      return hr;
    }

    const CBranding& branding = GetBranding();
    std::string caption = branding.GetText("AddressBook.Title", "Select numbers - <appname>");
    std::string wellsTitle = branding.GetText("AddressBook.txtRecipientTitle", "SMS Recipients");
    // These strings own the characters that the parameter block points to, so they have to live
    // until Address has returned.
    std::string wellTexts[3] = {branding.GetText("AddressBook.labelBtnTO", "To"),
                                branding.GetText("AddressBook.labelBtnCC", "Cc"),
                                branding.GetText("AddressBook.labelBtnBcc", "Bcc")};
    LPSTR wellTitles[3] = {wellTexts[0].data(), wellTexts[1].data(), wellTexts[2].data()};
    ULONG wellTypes[3] = {MAPI_TO, MAPI_CC, MAPI_BCC};
    ADRPARM params{};
    params.ulFlags = DIALOG_MODAL | AB_RESOLVE;
    params.lpszCaption = caption.data();
    params.lpszDestWellsTitle = wellsTitle.data();
    params.lppszDestTitles = wellTitles;
    params.lpulDestComps = wellTypes;
    // Cc is tested first and wins when both flags are set. Either flag shows all three wells and
    // only moves the focus; without them the dialog has the To well alone.
    if (kind & kAddressCc) {
      params.cDestFields = 3;
      params.nDestFieldFocus = 1;
    } else if (kind & kAddressBcc) {
      params.cDestFields = 3;
      params.nDestFieldFocus = 2;
    } else {
      params.cDestFields = 1;
      params.nDestFieldFocus = 0;
    }

    CRecipientList* lists[3] = {&to, &cc, &bcc};
    AdrListHolder chosen;
    // Null when all three lists are empty; the dialog then starts with no entries.
    chosen.list = BuildPrefilledList(lists);
    ULONG_PTR ui = reinterpret_cast<ULONG_PTR>(parent);
    hr = book->Address(&ui, &params, &chosen.list);
    if (FAILED(hr)) {
      // Cancelling is a normal outcome: the user gets no error box, but the code is returned so
      // the caller can tell it from success.
      if (hr != MAPI_E_USER_CANCEL) {
        ADDRESS_TRACE(1, "Failed to display the address book dialog : %s",
                      GetKrErrorName(hr).c_str());
        KrMessageBoxText(parent, branding.GetText("Message.txtError", "<appname> Error"),
                         branding.GetText("AddressBook.txtAddressBookDisplayError",
                                          "Could not display the address book dialog."),
                         MB_ICONERROR | MB_SETFOREGROUND);
      }
      return hr;
    }

    CRecipientList found[3];
    int validTotals[3] = {0, 0, 0};
    // The list can still be null here when nothing was filled in beforehand and nothing was
    // chosen.
    for (ULONG e = 0; chosen.list != nullptr && e < chosen.list->cEntries; ++e) {
      const ADRENTRY& entry = chosen.list->aEntries[e];
      LPSPropValue id = PpropFindProp(entry.rgPropVals, entry.cValues, PR_ENTRYID);
      LPSPropValue type = PpropFindProp(entry.rgPropVals, entry.cValues, PR_RECIPIENT_TYPE);
      LPSPropValue name = PpropFindProp(entry.rgPropVals, entry.cValues, PR_DISPLAY_NAME);
      LPSPropValue addressType = PpropFindProp(entry.rgPropVals, entry.cValues, PR_ADDRTYPE);
      LPSPropValue displayType = PpropFindProp(entry.rgPropVals, entry.cValues, PR_DISPLAY_TYPE);
      LPSPropValue objectType = PpropFindProp(entry.rgPropVals, entry.cValues, PR_OBJECT_TYPE);
      // All six properties are read further down, so an entry that lacks one is skipped rather
      // than handled in part.
      if (!id || !type || !name || !addressType || !displayType || !objectType) continue;
      std::string hex;
      if (FAILED(MapiUtils::BinToHex(id->Value.bin.cb, id->Value.bin.lpb, hex))) continue;
      RecipientData data;
      data.displayName = name->Value.lpszA != nullptr ? name->Value.lpszA : "";
      data.entryId = hex;
      // Owned here until a list accepts it; each continue below thus frees the recipient.
      auto recipient = std::make_unique<CRecipient>(data);
      const std::string addrType =
          addressType->Value.lpszA != nullptr ? addressType->Value.lpszA : "";
      recipient->SetParentContainer(addrType == "EX" ? 0 : 1);
      // A type other than Cc or Bcc falls into the To list. An entry of type MAPI_BCC gets index
      // 2, and kWellTypes[2] gives MAPI_BCC back.
      const int list = type->Value.l == MAPI_CC ? 1 : type->Value.l == MAPI_BCC ? 2 : 0;
      const int recipientType = static_cast<int>(kWellTypes[list]);
      const ULONG display = static_cast<ULONG>(displayType->Value.l);
      const ULONG object = static_cast<ULONG>(objectType->Value.l);

      IUnknown* opened = nullptr;
      const HRESULT openHr = MapiUtils::OpenABEntry(book, id->Value.bin, nullptr, &opened);
      // Releases the opened entry at the end of each pass, including the passes cut short by
      // continue.
      std::unique_ptr<IUnknown, void (*)(IUnknown*)> openedHolder(opened, [](IUnknown* p) {
        if (p != nullptr) p->Release();
      });
      if (IsMailUserEntry(display, object)) {
        if (FAILED(openHr) || opened == nullptr) continue;
        // The 9 has to match the length of kPhoneTags, and the indexes given to StringAt below
        // follow that table's order.
        SizedSPropTagArray(9, tags) = {9, {}};
        for (ULONG t = 0; t < 9; ++t) tags.aulPropTag[t] = kPhoneTags[t];
        ULONG count = 0;
        LPSPropValue phones = nullptr;
        IMAPIProp* prop = nullptr;
        HRESULT readHr = opened->QueryInterface(IID_IMAPIProp, reinterpret_cast<void**>(&prop));
        if (SUCCEEDED(readHr) && prop != nullptr) {
          readHr = prop->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), 0, &count, &phones);
          prop->Release();
        }
        // Warnings (values missing) are fine: those numbers stay empty.
        if (FAILED(readHr)) continue;
        recipient->SetNumberType(1);
        std::string numbers[kNumberTypes + 1];
        // Slot by slot the types are: 1 mobile, 2 car, 3 home, 4 second home, 5 business, 6 second
        // business.
        numbers[1] = StringAt(phones, count, 0);
        if (numbers[1].empty()) numbers[1] = StringAt(phones, count, 1);
        numbers[2] = StringAt(phones, count, 2);
        numbers[3] = StringAt(phones, count, 3);
        numbers[4] = StringAt(phones, count, 4);
        numbers[5] = StringAt(phones, count, 5);
        if (numbers[5].empty()) numbers[5] = StringAt(phones, count, 7);
        numbers[6] = StringAt(phones, count, 6);
        if (numbers[6].empty()) numbers[6] = StringAt(phones, count, 8);
        // The numbers are copies by now, so the buffer is no longer needed.
        MAPIFreeBuffer(phones);
        int valid = 0;
        for (int n = 1; n <= kNumberTypes; ++n) {
          recipient->SetNumber(n, numbers[n]);
          // Counts only filled numbers whose type the settings allow: with mobile and business
          // present but only type 1 allowed, the entry adds 1.
          if (!numbers[n].empty() && KrSettings::IsValidNumberType(n)) ++valid;
        }
        recipient->SetDisplayType(static_cast<int>(display));
        recipient->SetObjectType(static_cast<int>(object));
        // The mobile number is preselected. Without one, the other numbers stay stored on the
        // recipient, and the display name is tried as a number next.
        std::string selected = numbers[1];
        if (selected.empty()) {
          // A name that is itself a phone number (a one-off typed in the dialog).
          const std::string converted =
              ConvertNumberForCountry(data.displayName, "", KrSettings::GetMsisdnOriginator());
          if (!converted.empty()) {
            selected = converted;
            recipient->SetSelectedNumber(converted);
            recipient->SetOneOff();
          }
        }
        recipient->SetRecipientType(recipientType);
        // A positive result means the list has taken the recipient over, so the pointer lets go of
        // it. Otherwise it is deleted at the end of the pass, and its numbers stay out of the
        // total.
        if (found[list].AddRecipient(recipient.get(), FALSE, selected, recipientType) > 0) {
          recipient.release();
          validTotals[list] += valid;
        }
      } else if (IsDistListEntry(display, object)) {
        if (FAILED(openHr) || opened == nullptr) continue;
        recipient->SetDisplayType(static_cast<int>(display));
        recipient->SetObjectType(static_cast<int>(object));
        recipient->SetRecipientType(recipientType);
        // A distribution list goes in without a number. It adds nothing to the usable total but
        // does count as a recipient in ChooseNumbers.
        if (found[list].AddRecipient(recipient.get(), FALSE, "", recipientType) > 0)
          recipient.release();
      }
    }

    // Each well is asked about on its own, with its own total, and all questions come before the
    // caller's lists are changed.
    for (int i = 0; i < 3; ++i) ChooseNumbers(found[i], validTotals[i]);
    for (int i = 0; i < 3; ++i) lists[i]->Append(found[i], FALSE);
    // A plain S_OK, even if hr holds a success code with a warning.
    return S_OK;
  } catch (CException* e) {
    ADDRESS_TRACE(5, "%s", "Ooops, me");
    // Framework exceptions are thrown as pointers and have to be deleted by whoever catches them.
    e->Delete();
  } catch (const _com_error& e) {
    ADDRESS_TRACE(5, "Ooops, ce:%s", GetKrErrorName(e.Error()).c_str());
    // A failure already in hr is kept; the exception's code is used only if no earlier call had
    // failed.
    if (SUCCEEDED(hr)) hr = e.Error();
  } catch (...) {
    ADDRESS_TRACE(5, "%s", "Ooops");
  }
  // Reached only after an exception. It makes sure the caller never sees success when the work was
  // broken off.
  if (SUCCEEDED(hr)) hr = E_FAIL;
  return hr;
}
