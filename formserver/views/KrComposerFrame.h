// What a composer view asks of the frame around it. The composer frame implements it; tests
// have a frame that records the calls. A view finds it as its parent frame.
#pragma once

#include <string>

#include "platform/base/types.h"

class CKrDoc;
class CRecipientList;
struct IUnknown;

class KrComposerFrame {
 public:
  // Who asks for the address book: the kind flags of the three recipient fields.
  enum { kAddressTo = 16, kAddressCc = 32, kAddressBcc = 64 };

  virtual ~KrComposerFrame() = default;
  // The window's document (its form object and recipient lists); not the caller's.
  virtual CKrDoc* GetComposerDocument() = 0;
  // The process's address-book component (AddRef'ed for the caller).
  virtual HRESULT GetAddressBook(IUnknown** book) = 0;
  // The mail client's address-book dialog over the three lists, which it edits in place; 0 when
  // the user confirmed.
  virtual HRESULT ShowAddressBook(int kind, CRecipientList& to, CRecipientList& cc,
                                  CRecipientList& bcc, HWND toField) = 0;
  virtual void LoadLocalizedMenu(int flag) = 0;
  virtual void UpdateStatusBar(const std::string& characters, const std::string& parts,
                               const std::string& balance) = 0;
  virtual bool IsScheduled() const = 0;
  virtual void SetScheduled(bool scheduled) = 0;
  virtual SYSTEMTIME GetSendTime() const = 0;
  virtual void SetSendTime(const SYSTEMTIME& time) = 0;
  virtual bool IsClosing() const = 0;
};
