// What both composer views do with the entries of a recipient field: typed numbers, names asked
// of the address book and the number-picking dialog, and the field's text written back so that
// the next check finds every entry again under the text it shows.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/shared/controls/CAutoCompleteEdit.h"
#include "common/shared/recipient/CRecipientList.h"
#include "platform/framework/afx_frame.h"

class KrComposerFrame;
class KrFormObject;

namespace recipient_names {

std::string Trim(const std::string& text);
// The dialable characters: digits, a leading "+", and only what follows the last "(".
std::string ExtractNumber(const std::string& text);
// The account's own mobile number, empty when none is set.
std::string OwnNumber();
// A typed or stored number in the form the engine sends to; empty when it is no number.
std::string Convert(const std::string& number);
// A recipient's stored number in international form; empty when it is none. The country-code
// library skips what is not a digit, so a stored "07O1..." would reach a stranger: letters make
// it none.
std::string SendableNumber(const std::string& number, const std::string& ownNumber);
// Adds a recipient list to the texts a submit hands over: each sendable number (a distribution
// list's by its members) to `numbers`, the display name to `names`, and to `texts` the display
// name with the chosen number in brackets (a one-off address shows it already), all separated by
// ";". anyInvalid or anyValid becomes 1 when an entry has no sendable number or has one. Returns
// how many numbers were added.
int AddSubmitRecipients(const CRecipientList& list, const std::string& ownNumber,
                        std::string& numbers, std::string& texts, std::string& names,
                        int& anyInvalid, int& anyValid);
// A typed entry's number ("070 123 45 67", "Anna (070-111 22 33)"); empty when it is none. A letter
// among the digits after the last "(" is a typing slip ("07O1..."), not a number.
std::string TypedNumber(const std::string& entry);
// A recipient for a typed number: a one-off entry id made by the form object for the number.
std::unique_ptr<CRecipient> NumberRecipient(KrFormObject* form, const std::string& text,
                                            const std::string& number, int type);
// The entry texts of a field ("," counts as ";"), trimmed, empty ones left out.
std::vector<std::string> Entries(const CAutoCompleteEdit& field);

// Fills a distribution list's members from the address book: its entry opened as a list, else
// opened as it is and asked for the list when it is one, else through the session. The old
// members go only once the list is open. The HRESULT of the opening or of the walk.
HRESULT ExpandDistList(KrFormObject* form, HWND window, CRecipient* recipient);

// The recipient history file ("autocomplete.dat") both views read and add to.
std::string HistoryFile();

// The address-book viewer's window ("Select numbers - <appname>"), null when none is open. With
// `warn` an open one is brought up under a box saying there can be only one.
HWND FindAddressBookViewer(bool warn);

// What one view lends to the check of one of its fields.
struct CheckContext {
  CWnd* view = nullptr;  // disabled while the dialog runs, its owner
  KrFormObject* form = nullptr;
  KrComposerFrame* frame = nullptr;  // reaches the address-book component
  IUnknown** addressBook = nullptr;  // the view's cached component
  std::string validNumbers;          // character i '1': number type i is usable
  std::function<HRESULT(CRecipient*)> expandList;
  // The view's memory that it told the user the country data is missing (told once a view).
  bool* countryErrorShown = nullptr;
};

// Whether the country-code library has usable country data: false when "country.lang",
// "country.cfg" or "codes.cfg" is missing or unreadable, when the table lacks the home country,
// or when the account's own number (when there is one) does not convert; then typed numbers
// cannot be checked.
bool CountryDataUsable();

// The address book's matches for a name; 0 when there is no component or it cannot answer.
int ResolveWithAddressBook(const CheckContext& context, const std::string& name,
                           CRecipientList& matches);
// Rebuilds `list` from the field's entries and writes the field's text again. Without the country
// data an entry that looks like a number is kept as typed (unresolved, never sent) and the view
// says why once.
void CheckField(const CheckContext& context, CAutoCompleteEdit& field, CRecipientList& list,
                int type);

}  // namespace recipient_names
