// The address-book component's contract with the form server: the dual interface IKrAddressBook,
// its identifiers, and the mode the composers initialise it with. The component lives in
// KrAddressBook.so and is created in process by its ProgID.
//
// The method order is a binary contract: dispid n sits at vtable position 6 + n (after IUnknown's
// three and IDispatch's four entries). Never reorder.
#pragma once

#include "platform/com/oleauto.h"

// {B0F70B9B-CC7D-46A7-9D8A-EA391F8A3C28}
inline constexpr CLSID CLSID_KrAddressBook = {
    0xB0F70B9B, 0xCC7D, 0x46A7, {0x9D, 0x8A, 0xEA, 0x39, 0x1F, 0x8A, 0x3C, 0x28}};
// {BEFDDC98-522A-4E41-B6AC-80F2D8597DEE}
inline constexpr IID IID_IKrAddressBook = {
    0xBEFDDC98, 0x522A, 0x4E41, {0xB6, 0xAC, 0x80, 0xF2, 0xD8, 0x59, 0x7D, 0xEE}};
// {57D3DB7F-8195-4265-BF7D-8BFF6F80DA5F}
inline constexpr GUID LIBID_KrAddressBookLib = {
    0x57D3DB7F, 0x8195, 0x4265, {0xBF, 0x7D, 0x8B, 0xFF, 0x6F, 0x80, 0xDA, 0x5F}};
// {91308CCF-4F12-407C-8170-B3CFF2C60F71}
inline constexpr GUID APPID_KrAddressBook = {
    0x91308CCF, 0x4F12, 0x407C, {0x81, 0x70, 0xB3, 0xCF, 0xF2, 0xC6, 0x0F, 0x71}};

inline constexpr const char kProgIdKrAddressBook[] = "KrAddressBook.KrAddressBook";
inline constexpr const char kProgIdKrAddressBookVersion[] = "KrAddressBook.KrAddressBook.1";
inline constexpr const char16_t kProgIdKrAddressBookW[] = u"KrAddressBook.KrAddressBook";

// Address-book modes (the argument of Initialize).
inline constexpr LONG KR_AB_MODE_MAPI = 1;  // the mail client's own address-book dialog
inline constexpr LONG KR_AB_MODE_OWN = 2;   // the component's viewer over its cache

// The buttons that open the address book (ShowAddressBook's lFlags), and the e-mail columns bit.
inline constexpr LONG KR_AB_FLAG_TO = 0x10;
inline constexpr LONG KR_AB_FLAG_CC = 0x20;
inline constexpr LONG KR_AB_FLAG_BCC = 0x40;
inline constexpr LONG KR_AB_FLAG_EMAIL = 0x1000;

enum KrAddressBookDispId : DISPID {
  DISPID_KRAB_INITIALIZE = 1,
  DISPID_KRAB_UNINITIALIZE,
  DISPID_KRAB_SHOWADDRESSBOOK,
  DISPID_KRAB_UPDATECACHE,
  DISPID_KRAB_RESOLVENAME,
};

// Recipients cross as recipient-list XML in BSTRs; the BSTRs written back belong to the caller.
struct IKrAddressBook : public IDispatch {
  // S_OK; E_INVALIDARG for a mode other than 1 and 2.
  virtual HRESULT STDMETHODCALLTYPE Initialize(LONG lAddressBookType) = 0;
  // S_OK; E_FAIL when not initialised.
  virtual HRESULT STDMETHODCALLTYPE Uninitialize() = 0;
  // pbstrTo required; pbstrCc and pbstrBCc may be null. MAPI_E_USER_CANCEL leaves all three.
  virtual HRESULT STDMETHODCALLTYPE ShowAddressBook(LONG lFlags, BSTR* pbstrTo, BSTR* pbstrCc,
                                                    BSTR* pbstrBCc) = 0;
  // Always E_NOTIMPL.
  virtual HRESULT STDMETHODCALLTYPE UpdateCache() = 0;
  // MAPI_E_NOT_FOUND when nothing was found; E_INVALIDARG without pbstrHits.
  virtual HRESULT STDMETHODCALLTYPE ResolveName(BSTR* pbstrNames, BSTR* pbstrHits) = 0;
};

// The mode a composer asks for, from the setting "PreferredAB": 1 is the mail client's dialog,
// every other value the component's own viewer (the only other mode the component accepts).
inline LONG KrABModeFromPreferredAB(DWORD preferred) {
  return preferred == 1 ? KR_AB_MODE_MAPI : KR_AB_MODE_OWN;
}
