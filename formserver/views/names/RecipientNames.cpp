/*
 * Turns the text of a recipient field into a list of recipients, and turns such a list into the
 * strings needed for submitting. CheckField drives the first job: it splits the text, then tries
 * each entry as a known recipient, as a typed number and as a name for the address book, and asks
 * the user where that leaves a choice. The number helpers report "no usable number" as an empty
 * string, and the callers branch on that. CheckContext carries what outlasts a single check: the
 * cached address book and the flag that keeps the country data error from being shown again.
 */
#include "formserver/views/names/RecipientNames.h"

#include <cctype>
#include <filesystem>
#include <optional>

#include "addressbook/KrAddressBookLib.h"
#include "common/shared/MapiUtils/MapiUtils.h"
#include "common/shared/Utils/KrMessageBox.h"
#include "common/shared/branding/CBranding.h"
#include "common/shared/trace/WriteTrace.h"
#include "countrycodes/KrCountryCodesWrapper.h"
#include "formserver/views/CKrDoc.h"
#include "formserver/views/KrComposerDialogs.h"
#include "formserver/views/KrComposerFrame.h"
#include "formserver/views/KrFormObject.h"
#include "foundation/settings/KrSettings.h"
#include "platform/base/special_folders.h"
#include "platform/com/oleauto.h"
#include "platform/controls/message_box.h"
#include "platform/framework/afx_wait_cursor.h"
#include "platform/framework/atl_base.h"
#include "platform/mapi/mapi.h"
#include "platform/window/broker.h"

// Expects a printf-style format first. Text from the user goes in as an argument, because a
// percent sign in it would be read as a conversion if it were the format itself.
#define NAMES_TRACE(...) KR_TRACE(4, "OnCheckName", __VA_ARGS__)

namespace recipient_names {

// Text made only of blanks gives an empty string. Once a first character is found, a last one
// exists too, so the second search needs no check.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Keeps the digits and a plus sign that comes before them. An opening bracket throws away what was
// collected so far, so a number in brackets wins over digits in the name: "Team 2 (+49 171-5)"
// gives "+491715".
std::string ExtractNumber(const std::string& text) {
  std::string result;
  for (char c : text) {
    if (c == '(')
      result.clear();
    else if (c == '+' && result.empty())
      result += c;
    else if (c >= '0' && c <= '9')
      result += c;
  }
  return result;
}

// Settings that cannot be read count as having no own number, so callers need no handler of their
// own.
std::string OwnNumber() {
  try {
    return KrSettings::GetMsisdnOriginator();
  } catch (...) {
    return std::string();
  }
}

std::string Convert(const std::string& number) {
  return ConvertNumber(number, "", OwnNumber());
}

// Any letter makes the number unsendable, which the empty result reports. The cast matters because
// isalpha is undefined for negative char values, as accented letters can be.
std::string SendableNumber(const std::string& number, const std::string& ownNumber) {
  for (char c : number)
    if (std::isalpha(static_cast<unsigned char>(c))) return std::string();
  return ConvertNumber(number, "", ownNumber);
}

// Appends to three strings separated by semicolons whose entries belong together by position, and
// returns how many were added. The two flags are only ever set to 1, so the caller must clear them
// first. A recipient without a sendable number is left out of all three strings and sets only
// anyInvalid.
int AddSubmitRecipients(const CRecipientList& list, const std::string& ownNumber,
                        std::string& numbers, std::string& texts, std::string& names,
                        int& anyInvalid, int& anyValid) {
  int added = 0;
  auto add = [&](const CRecipient& r, bool member) {
    const std::string& selected = r.GetSelectedNumber();
    const std::string number = selected.empty() ? "" : SendableNumber(selected, ownNumber);
    if (number.empty()) {
      anyInvalid = 1;
      return;
    }
    anyValid = 1;
    ++added;
    // Tests all three strings together and extends them together; a separator decided for each
    // string alone would be missing after an empty display name and shift the positions.
    if (!numbers.empty() || !texts.empty() || !names.empty()) {
      numbers += ";";
      texts += ";";
      names += ";";
    }
    numbers += number;
    texts += r.GetDisplayName();
    // The bracket shows the number as selected, while numbers gets the converted form. A one-off
    // recipient goes without it unless it is a member of a distribution list.
    if (member || !r.IsOneOff()) texts += " (" + selected + ")";
    names += r.GetDisplayName();
  };
  for (int i = 0; i < list.GetCount(); ++i) {
    const CRecipient* r = list.GetRecipient(i);
    if (r == nullptr) continue;
    // A distribution list is replaced by its members and its own number is not looked at. A list
    // without members adds nothing and sets neither flag.
    if (r->IsDistList()) {
      for (int m = 0; m < r->GetDLMemberCount(); ++m) add(*r->GetDLMember(m), true);
    } else {
      add(*r, false);
    }
  }
  return added;
}

// Looks only behind the last opening bracket and refuses the entry if a letter stands between the
// first and last digit. "Room 12b4" is thus treated as a name, while "Ann (0171 5)" goes on to
// conversion.
std::string TypedNumber(const std::string& entry) {
  const size_t open = entry.rfind('(');
  const std::string part = open == std::string::npos ? entry : entry.substr(open + 1);
  const size_t first = part.find_first_of("0123456789");
  const size_t last = part.find_last_of("0123456789");
  if (first != std::string::npos)
    for (size_t i = first; i < last; ++i)
      if (std::isalpha(static_cast<unsigned char>(part[i]))) return std::string();
  return Convert(ExtractNumber(entry));
}

// Builds a recipient that shows the text but sends to the number. Without a form, or when no entry
// id can be made, the id stays empty and the recipient is still returned.
std::unique_ptr<CRecipient> NumberRecipient(KrFormObject* form, const std::string& text,
                                            const std::string& number, int type) {
  std::string hex;
  if (form != nullptr) {
    ULONG size = 0;
    LPBYTE bytes = nullptr;
    form->CmdCreateOneOff(number, "SMTP", &size, &bytes);
    // The buffer decides, not the call's result. It is MAPI memory, so it goes back through
    // MAPIFreeBuffer even if the conversion to hex fails.
    if (bytes != nullptr) {
      if (MapiUtils::BinToHex(size, bytes, hex) != S_OK) hex.clear();
      MAPIFreeBuffer(bytes);
    }
  }
  RecipientData data;
  data.displayName = text;
  data.entryId = hex;
  data.selectedNumber = number;
  auto recipient = std::make_unique<CRecipient>(data);
  recipient->SetRecipientType(type);
  return recipient;
}

// Tries up to three ways to open the list: the address book by interface, the address book without
// one, then the MAPI session. The recipient's members are touched only after one of them succeeds.
HRESULT ExpandDistList(KrFormObject* form, HWND window, CRecipient* recipient) {
  if (form == nullptr || recipient == nullptr) return E_FAIL;
  std::vector<BYTE> id;
  if (recipient->GetEntryIdBinary(id) != S_OK || id.empty()) return E_FAIL;
  CComPtr<IAddrBook> book;
  HRESULT hr = form->OpenAddressBook(window, &book.p);
  if (hr != S_OK || !book) return FAILED(hr) ? hr : E_FAIL;
  // Only points into id, so id must live until the last attempt to open the entry.
  SBinary entry{static_cast<ULONG>(id.size()), id.data()};
  CComPtr<IUnknown> opened;
  hr = MapiUtils::OpenABEntry(book, entry, &IID_IDistList, &opened.p);
  if (hr != S_OK || !opened) {
    // Some providers open a list only without an interface; its object type says what it is.
    opened.Release();
    CComPtr<IUnknown> plain;
    if (MapiUtils::OpenABEntry(book, entry, nullptr, &plain.p) == S_OK && plain) {
      CComPtr<IMAPIProp> props;
      SPropValue* type = nullptr;
      if (plain->QueryInterface(IID_IMAPIProp, reinterpret_cast<void**>(&props.p)) == S_OK &&
          props && HrGetOneProp(props, PR_OBJECT_TYPE, &type) == S_OK && type != nullptr &&
          type->Value.l == static_cast<LONG>(MAPI_DISTLIST))
        plain->QueryInterface(IID_IDistList, reinterpret_cast<void**>(&opened.p));
      if (type != nullptr) MAPIFreeBuffer(type);
    }
  }
  // Last way, taken only when the address book gave no list and the form has a session.
  if (!opened && form->GetMAPISession() != nullptr) {
    hr = MapiUtils::OpenEntry(form->GetMAPISession(), entry, &IID_IDistList, &opened.p);
    if (hr != S_OK || !opened) {
      NAMES_TRACE("Failed to open distribution-list :%08lx, proceeding with dump:",
                  static_cast<unsigned long>(hr));
      return FAILED(hr) ? hr : E_FAIL;
    }
  }
  // Reached without a list when there is no session. A success code must not be returned then, so
  // it is turned into E_FAIL.
  if (!opened) return FAILED(hr) ? hr : E_FAIL;
  // Old members go only now, so a list that cannot be opened keeps the ones it had, and a second
  // expansion does not double them.
  recipient->RemoveAllDLMembers();
  NAMES_TRACE("%s", "Opened distribution-list, recursing");
  // The pointer was requested as IID_IDistList on each way above. IDistList derives from
  // IMAPIContainer, which is what makes this cast from IUnknown valid.
  return MapiUtils::KrMapi::RecurseDistList(recipient, book, form->GetMAPISession(),
                                            static_cast<IMAPIContainer*>(opened.p));
}

// Leaves out entries that are blank after trimming, so stray separators in the field do not become
// recipients.
std::vector<std::string> Entries(const CAutoCompleteEdit& field) {
  CStringArray all, unused;
  field.SplitRecipients(all, unused, TRUE);
  std::vector<std::string> entries;
  for (INT_PTR i = 0; i < all.GetSize(); ++i) {
    std::string entry = Trim(all[i].GetString());
    if (!entry.empty()) entries.push_back(entry);
  }
  return entries;
}

std::string HistoryFile() {
  // Beside the user's other files; the installation folder without one.
  std::string folder;
  char appdata[MAX_PATH] = {};
  if (SUCCEEDED(::SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appdata)) && appdata[0]) {
    folder = std::string(appdata) + "/OutlookAddin";
    // The error code overload keeps a failure from throwing. The path is returned even if the
    // folder could not be made, so whoever opens the file must expect that to fail.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
  } else {
    try {
      folder = KrSettings::GetInstallRoot();
    } catch (...) {
    }
  }
  return folder + "/autocomplete.dat";
}

// Recognises the viewer by its window title alone, so the text key and its default must match the
// title the viewer really carries. An exception while reading the text counts as no viewer.
HWND FindAddressBookViewer(bool warn) {
  try {
    const CBranding& text = GetBranding();
    const std::string title = text.GetText("AddressBook.Title", "Select numbers - <appname>");
    HWND viewer = ::FindWindowA(nullptr, title.c_str());
    // Warning does not change the result: the viewer is brought to the front and its handle is
    // still returned.
    if (viewer != nullptr && warn) {
      KrMessageBox(viewer, TRUE,
                   text.GetText("AddressBook.OnlyOneViewer",
                                "You can only have one addressbook viewer open at a time.<newline>"
                                "Please close the viewer before trying again."),
                   MB_OK | MB_ICONERROR);
      ::SetWindowPos(viewer, nullptr, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
    }
    return viewer;
  } catch (...) {
    return nullptr;
  }
}

// Returns the number of matches, with 0 also standing for each failure, so the caller cannot tell
// an absent address book from an unknown name.
int ResolveWithAddressBook(const CheckContext& context, const std::string& name,
                           CRecipientList& matches) {
  KrComposerFrame* frame = context.frame;
  if (frame == nullptr || context.addressBook == nullptr) return 0;
  // A reference to the caller's pointer: the address book made here is kept there for later
  // entries. It is not released here after success, so that reference stays with the owner of the
  // context.
  IUnknown*& cached = *context.addressBook;
  CWaitCursor wait;
  if (cached == nullptr && frame->GetAddressBook(&cached) != S_OK) {
    // A failed call may still have set the pointer. Clearing it lets the next entry try again
    // instead of using a half-made object.
    if (cached != nullptr) cached->Release();
    cached = nullptr;
    return 0;
  }
  IKrAddressBook* book = nullptr;
  if (cached == nullptr ||
      cached->QueryInterface(IID_IKrAddressBook, reinterpret_cast<void**>(&book)) != S_OK ||
      book == nullptr)
    return 0;
  BSTR names = platform::com::BstrFromAnsi(name);
  BSTR hits = nullptr;
  const HRESULT hr = book->ResolveName(&names, &hits);
  book->Release();
  // Copied before the strings are freed. Both are freed before the result is tested, so the
  // failure path does not leak them.
  const std::string xml = platform::com::AnsiFromBstr(hits);
  SysFreeString(names);
  SysFreeString(hits);
  if (hr != S_OK || xml.empty()) return 0;
  // What the component answers is read like any outside document: one that does not parse (or
  // is beyond the reader's limits) is no match.
  if (matches.LoadXml(xml) != S_OK) {
    NAMES_TRACE("Unreadable address-book answer for: %s", name.c_str());
    // CheckField passes matches to the dialog even when the count is 0, so rows left from a broken
    // answer must not stay in it.
    matches.RemoveAll();
    return 0;
  }
  return matches.GetCount();
}

bool CountryDataUsable() {
  try {
    KrCountryCodesWrapper& wrapper = KrCountryCodesWrapper::GetInstance();
    if (wrapper.GetPath().empty()) wrapper.Initialize(KrSettings::GetAddinKey());
    // Starts as an error, so a call that leaves it untouched is not taken for success.
    int error = 1;
    const std::string countries = wrapper.GetCountries(&error);
    if (error != 0 || countries.empty()) return false;
    // Files that read but hold something else leave a table without the home country, or
    // calling codes that make no number convert: the account's own number must.
    const std::string home = wrapper.GetHomeCountry();
    // The added semicolons make the search match whole entries: with "AB;CD" a home of "B" is not
    // found.
    if (home.empty() || (";" + countries + ";").find(";" + home + ";") == std::string::npos)
      return false;
    // (Without a caller's number: the library's answer must not be the number handed in.)
    const std::string own = OwnNumber();
    // Without an own number there is nothing to convert, and the country table alone decides.
    return own.empty() || !ConvertNumber(own, "", "").empty();
  } catch (...) {
    return false;
  }
}

namespace {

void ReportMissingCountryData(const CheckContext& context) {
  NAMES_TRACE("%s", "errMissingOrCorruptFile: the country data cannot be read");
  // The flag is set before the box opens, so later entries and later checks sharing it only write
  // the trace. Without a flag the box appears on every call.
  if (context.countryErrorShown != nullptr) {
    if (*context.countryErrorShown) return;
    *context.countryErrorShown = true;
  }
  KrMessageBox(context.view != nullptr ? context.view->m_hWnd : nullptr, TRUE,
               GetBranding().GetText(
                   "errMissingOrCorruptFile",
                   "The country data of <appname> is missing or damaged, so phone numbers cannot "
                   "be checked.<newline>The recipients stay as you typed them, and the message "
                   "cannot be sent until <appname> is installed again."),
               MB_OK | MB_ICONHAND);
}

}  // namespace

// Rebuilds list from the field's text, then writes the text back from the recipients found.
// Whatever is no longer in the text drops out of the list. Entries keep their order.
void CheckField(const CheckContext& context, CAutoCompleteEdit& field, CRecipientList& list,
                int type) {
  CRecipientList saved;
  // The old recipients are saved before the list is emptied, because entries the user left alone
  // are looked up among them and keep their resolved data.
  saved.Append(list, FALSE);
  list.RemoveAll();
  KrFormObject* form = context.form;
  const DWORD preferred = KrSettings::GetPreferredAB(1);
  // With the value 1 an ambiguous match is dropped instead of being put to the user.
  const bool show_dialog = preferred != 1;
  const std::string& mask = context.validNumbers;
  auto expand = [&context](CRecipient* r) {
    if (context.expandList) context.expandList(r);
  };
  // Asked of the library once a check, and only when a number does not convert.
  std::optional<bool> country_usable;
  auto no_country_data = [&country_usable] {
    if (!country_usable) country_usable = CountryDataUsable();
    return !*country_usable;
  };
  // Kept as typed: shown as written, unresolved, never a row of the item's table.
  auto keep_as_typed = [&list, type](const std::string& entry) {
    RecipientData data;
    data.displayName = entry;
    auto kept = std::make_unique<CRecipient>(data);
    kept->SetRecipientType(type);
    kept->SetUnresolved(TRUE);
    list.AddRecipient(kept.release(), FALSE, "", type);
    return entry;
  };
  std::string result;
  for (const std::string& entry : Entries(field)) {
    NAMES_TRACE("  Processing: %s", entry.c_str());
    std::string shown;
    CRecipient* known = saved.FindRecipient(entry);
    // An entry kept as typed is tried as a number again: its number may convert now (the country
    // data is back).
    std::string number;
    // Only the To field uses the stricter reading that rejects letters between digits; the other
    // kinds hand the whole entry to the conversion.
    if (known == nullptr || known->IsUnresolved())
      number = type == MAPI_TO ? TypedNumber(entry) : Convert(entry);
    // An unresolved entry whose number still does not convert also lands here, so the user is not
    // asked about the same name at every check.
    if (known != nullptr && !(known->IsUnresolved() && !number.empty())) {
      // Known entry: kept as it was.
      NAMES_TRACE("  Found contact for: %s", entry.c_str());
      CRecipient copy(known);
      copy.SetCheckFlag(FALSE);
      copy.SetRecipientType(type);
      // The local copy goes in with TRUE, while heap objects given up by release() go in with
      // FALSE. Keep the two pairings when adding a call.
      list.AddRecipient(&copy, TRUE, "", type);
      shown = list.GetDisplayText(copy);
    } else if (!number.empty()) {
      // Typed number: shown as typed.
      auto recipient = NumberRecipient(form, entry, number, type);
      recipient->SetOneOff();
      // The text is read before release() gives the recipient away.
      shown = list.GetDisplayText(*recipient);
      list.AddRecipient(recipient.release(), FALSE, "", type);
    } else if (!ExtractNumber(entry).empty() && no_country_data()) {
      // A number that cannot be checked without the country data: kept as typed, never lost.
      shown = keep_as_typed(entry);
      ReportMissingCountryData(context);
    } else {
      // A name: the address book, then the user.
      NAMES_TRACE("  Could not find a contact for: %s, Will scan for match", entry.c_str());
      CRecipientList matches;
      const int count = ResolveWithAddressBook(context, entry, matches);
      std::unique_ptr<CRecipient> chosen;
      bool ask = false;
      bool dropped = false;
      // A single distribution list is taken at once: it has members rather than a number to
      // choose.
      if (count == 1 && matches.GetRecipient(0)->IsDistList()) {
        chosen = std::make_unique<CRecipient>(matches.GetRecipient(0));
        chosen->SetResolved(TRUE);
      } else if (count == 1) {
        const CRecipient* match = matches.GetRecipient(0);
        int valid = 0;
        int chosen_type = 0;
        // Counts the numbers that are present and whose position in the mask holds '1'. With the
        // mask "0101", numbers of types 1 and 3 both count, giving 2 and a question to the user;
        // with "0100" only type 1 counts and is taken. Types beyond the end of the mask do not
        // count.
        for (int number_type : {1, 3, 4, 5, 6}) {
          if (match->GetNumber(number_type).empty()) continue;
          if (static_cast<int>(mask.size()) > number_type && mask[number_type] == '1') {
            ++valid;
            chosen_type = number_type;
          }
        }
        // Here the match's own number type wins if it has one; otherwise the last allowed type
        // found stands. Setting valid to 1 skips the question.
        if (preferred == 1) {
          if (match->GetNumberType() != 0) chosen_type = match->GetNumberType();
          valid = 1;
        }
        if (valid == 1) {
          chosen = std::make_unique<CRecipient>(match);
          chosen->SetResolved(TRUE);
          chosen->SetNumberType(chosen_type);
          chosen->SetSelectedNumber(match->GetNumber(chosen_type));
        } else {
          ask = show_dialog;
          dropped = !show_dialog;
        }
      } else if (count > 1) {
        ask = show_dialog;
        dropped = !show_dialog;
      } else if (preferred == 1 && type == MAPI_TO) {
        // No match at all: with the value 1 only the To field drops the entry. Other kinds still
        // ask the user.
        dropped = true;
      } else {
        ask = true;
      }
      if (ask) {
        CRecipient* picked = nullptr;
        // The view is disabled while the dialog runs, so the field cannot change under the loop,
        // and is enabled again whatever the answer.
        if (context.view != nullptr) context.view->EnableWindow(FALSE);
        const int answer =
            GetComposerDialogs().RunCheckNames(context.view, form, entry, matches, &picked);
        if (context.view != nullptr) context.view->EnableWindow(TRUE);
        // Takes ownership before the answer is looked at, so a recipient picked and then cancelled
        // is freed.
        std::unique_ptr<CRecipient> owned(picked);
        if (answer == IDOK && owned && owned->IsResolved()) chosen = std::move(owned);
      }
      if (dropped) {
        NAMES_TRACE("Dropped: %s", entry.c_str());
        // The entry reaches neither the list nor the rebuilt text, so it disappears from the
        // field.
        continue;
      }
      if (chosen) {
        chosen->SetRecipientType(type);
        // Expanded while the recipient is still owned here, so the list receives it with its
        // members filled in.
        if (chosen->IsDistList()) expand(chosen.get());
        shown = list.GetDisplayText(*chosen);
        list.AddRecipient(chosen.release(), FALSE, "", type);
      } else {
        shown = keep_as_typed(entry);
      }
    }
    // Skipping an empty text avoids a doubled separator in the field.
    if (shown.empty()) continue;
    if (!result.empty()) result += "; ";
    result += shown;
  }
  // The new text must be in place before the entries are formatted.
  field.SetWindowText(result.c_str());
  field.FormatEntries();
}

}  // namespace recipient_names
