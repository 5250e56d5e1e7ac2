// How the address book's dialogs (IAddrBook::Address, Details, and the choice between
// ambiguous names in ResolveName with MAPI_DIALOG) are answered. Nothing is shown: the
// interaction provider in force (platform/controls/interaction.h) answers when it also derives
// from AddressBookUi; otherwise each dialog takes its default answer (OK with the entries it
// was given, the first of several candidates) and writes one line to stderr.
#pragma once

#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/types.h"

namespace platform::mapi {

struct AddressEntry {
  std::string entry_id;  // bytes
  std::string display_name;
  std::string address_type;
  std::string email_address;
  ULONG recipient_type = 1;  // MAPI_TO
  ULONG display_type = 0;
  ULONG object_type = 6;
};

struct AddressDialogRequest {
  std::string caption;
  std::string wells_title;
  std::vector<std::string> well_titles;
  std::vector<ULONG> well_types;        // MAPI_TO, MAPI_CC, MAPI_BCC per well
  ULONG focus = 0;                      // the well the cursor starts in
  ULONG flags = 0;                      // the dialog's flags (DIALOG_MODAL, AB_RESOLVE ...)
  std::vector<AddressEntry> current;    // the list handed in
  std::vector<AddressEntry> available;  // every contact and list of the address book
};

struct AddressDialogAnswer {
  bool ok = true;
  std::vector<AddressEntry> chosen;  // the result; recipient_type says the well
  HRESULT failure = S_OK;            // a failure code: the dialog could not be shown
};

struct DetailsRequest {
  AddressEntry entry;
};

class AddressBookUi {
 public:
  virtual ~AddressBookUi() = default;
  virtual AddressDialogAnswer AnswerAddress(const AddressDialogRequest& request) = 0;
  // true: OK; false: cancel.
  virtual bool AnswerDetails(const DetailsRequest& request) = 0;
  // The index of the chosen candidate, or -1 to cancel.
  virtual int ChooseAmbiguous(const std::string& name,
                              const std::vector<AddressEntry>& candidates) = 0;
};

}  // namespace platform::mapi
