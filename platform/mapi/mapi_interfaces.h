// The MAPI interfaces this system calls, over the SQLite message store (see mapi.h). Each
// method line says what is supported; anything else answers MAPI_E_NO_SUPPORT or
// MAPI_E_UNKNOWN_FLAGS. Entry ids are our own layout except one-off entries (CreateOneOff),
// which follow MAPI's public one-off layout. Texts are windows-1252; MAPI_UNICODE is refused
// with MAPI_E_BAD_CHARWIDTH.
#pragma once

#include "platform/com/com_types.h"
#include "platform/mapi/mapi_types.h"
#include "platform/mapi/storage.h"

#define DEFINE_MAPI_IID(name, first) \
  inline constexpr IID name = {first, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}
DEFINE_MAPI_IID(IID_IMAPISession, 0x00020300);
DEFINE_MAPI_IID(IID_IMAPITable, 0x00020301);
DEFINE_MAPI_IID(IID_IMAPIProp, 0x00020303);
DEFINE_MAPI_IID(IID_IMAPIStatus, 0x00020305);
DEFINE_MAPI_IID(IID_IMsgStore, 0x00020306);
DEFINE_MAPI_IID(IID_IMessage, 0x00020307);
DEFINE_MAPI_IID(IID_IAddrBook, 0x00020309);
DEFINE_MAPI_IID(IID_IMailUser, 0x0002030A);
DEFINE_MAPI_IID(IID_IMAPIContainer, 0x0002030B);
DEFINE_MAPI_IID(IID_IMAPIFolder, 0x0002030C);
DEFINE_MAPI_IID(IID_IABContainer, 0x0002030D);
DEFINE_MAPI_IID(IID_IDistList, 0x0002030E);

struct IMAPITable;

// Every MAPI object's property interface.
struct IMAPIProp : IUnknown {
  static constexpr const IID& kIid = IID_IMAPIProp;
  // The text of the last failing call of this object (MAPI buffer, caller frees).
  STDMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) PURE;
  // Messages: writes the changes (KEEP_OPEN_READONLY/READWRITE keep the object usable,
  // FORCE_SAVE overrides MAPI_E_OBJECT_CHANGED); other objects save at once and answer S_OK.
  STDMETHOD(SaveChanges)(ULONG ulFlags) PURE;
  // A null tag array gives every property. PT_UNSPECIFIED tags take the stored type; missing or
  // too large values come back as PT_ERROR with MAPI_W_ERRORS_RETURNED.
  STDMETHOD(GetProps)
  (LPSPropTagArray lpPropTagArray, ULONG ulFlags, ULONG* lpcValues,
   LPSPropValue* lppPropArray) PURE;
  STDMETHOD(GetPropList)(ULONG ulFlags, LPSPropTagArray* lppPropTagArray) PURE;
  // IID_IStream only; MAPI_CREATE starts empty, MAPI_MODIFY (or STGM_READWRITE in the interface
  // options) allows writing; writable interface options also start a missing property empty.
  // Commit (or Release after writing) puts the bytes into the property; a text ends at its
  // first zero byte.
  STDMETHOD(OpenProperty)
  (ULONG ulPropTag, LPCIID lpiid, ULONG ulInterfaceOptions, ULONG ulFlags, LPUNKNOWN* lppUnk) PURE;
  // Problems per property (a too large value: MAPI_E_NOT_ENOUGH_MEMORY; computed ones:
  // MAPI_E_COMPUTED) go into the problem array when asked for.
  STDMETHOD(SetProps)
  (ULONG cValues, LPSPropValue lpPropArray, LPSPropProblemArray* lppProblems) PURE;
  STDMETHOD(DeleteProps)(LPSPropTagArray lpPropTagArray, LPSPropProblemArray* lppProblems) PURE;
  // Copies every property (less the excluded ones) and, for messages, the recipients.
  STDMETHOD(CopyTo)
  (ULONG ciidExclude, LPCIID rgiidExclude, LPSPropTagArray lpExcludeProps, ULONG_PTR ulUIParam,
   LPVOID lpProgress, LPCIID lpInterface, LPVOID lpDestObj, ULONG ulFlags,
   LPSPropProblemArray* lppProblems) PURE;
  STDMETHOD(GetNamesFromIDs)
  (LPSPropTagArray* lppPropTags, LPGUID lpPropSetGuid, ULONG ulFlags, ULONG* lpcPropNames,
   LPMAPINAMEID** lpppPropNames) PURE;
  // Untyped tags; a name that is not mapped (and not created) gives PT_ERROR and
  // MAPI_W_ERRORS_RETURNED.
  STDMETHOD(GetIDsFromNames)
  (ULONG cPropNames, LPMAPINAMEID* lppPropNames, ULONG ulFlags, LPSPropTagArray* lppPropTags) PURE;

 protected:
  ~IMAPIProp() = default;
};
using LPMAPIPROP = IMAPIProp*;

// A table snapshot taken when it is opened, with a cursor.
struct IMAPITable : IUnknown {
  static constexpr const IID& kIid = IID_IMAPITable;
  STDMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) PURE;
  STDMETHOD(SetColumns)(LPSPropTagArray lpPropTagArray, ULONG ulFlags) PURE;
  STDMETHOD(QueryColumns)(ULONG ulFlags, LPSPropTagArray* lpPropTagArray) PURE;
  STDMETHOD(GetRowCount)(ULONG ulFlags, ULONG* lpulCount) PURE;
  // BOOKMARK_BEGINNING, BOOKMARK_CURRENT, BOOKMARK_END.
  STDMETHOD(SeekRow)(BOOKMARK bkOrigin, LONG lRowCount, LONG* lplRowsSought) PURE;
  STDMETHOD(QueryPosition)(ULONG* lpulRow, ULONG* lpulNumerator, ULONG* lpulDenominator) PURE;
  // Forward from the origin (or backward with DIR_BACKWARD); MAPI_E_NOT_FOUND when no row
  // matches.
  STDMETHOD(FindRow)(LPSRestriction lpRestriction, BOOKMARK bkOrigin, ULONG ulFlags) PURE;
  // RES_AND, RES_OR, RES_NOT, RES_PROPERTY (all relations; PR_ANR: prefix of the display name,
  // e-mail address or any word of the name, without case), RES_CONTENT, RES_EXIST,
  // RES_BITMASK. A null restriction removes it. The cursor goes back to the beginning.
  STDMETHOD(Restrict)(LPSRestriction lpRestriction, ULONG ulFlags) PURE;
  STDMETHOD(SortTable)(LPSSortOrderSet lpSortCriteria, ULONG ulFlags) PURE;
  STDMETHOD(QueryRows)(LONG lRowCount, ULONG ulFlags, LPSRowSet* lppRows) PURE;

 protected:
  ~IMAPITable() = default;
};
using LPMAPITABLE = IMAPITable*;

struct IMAPIContainer : IMAPIProp {
  static constexpr const IID& kIid = IID_IMAPIContainer;
  // MAPI_ASSOCIATED gives the associated (hidden) messages of a folder.
  STDMETHOD(GetContentsTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
  STDMETHOD(GetHierarchyTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
  // Children (folders, messages, entries) by entry id.
  STDMETHOD(OpenEntry)
  (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
   LPUNKNOWN* lppUnk) PURE;

 protected:
  ~IMAPIContainer() = default;
};
using LPMAPICONTAINER = IMAPIContainer*;

struct IMessage;

struct IMAPIFolder : IMAPIContainer {
  static constexpr const IID& kIid = IID_IMAPIFolder;
  // MAPI_ASSOCIATED makes a hidden message; the message exists once it is saved.
  STDMETHOD(CreateMessage)(LPCIID lpInterface, ULONG ulFlags, IMessage** lppMessage) PURE;
  STDMETHOD(DeleteMessages)
  (LPENTRYLIST lpMsgList, ULONG_PTR ulUIParam, LPVOID lpProgress, ULONG ulFlags) PURE;
  // FOLDER_GENERIC; OPEN_IF_EXISTS opens a child of the same name, else MAPI_E_COLLISION.
  STDMETHOD(CreateFolder)
  (ULONG ulFolderType, LPSTR lpszFolderName, LPSTR lpszFolderComment, LPCIID lpInterface,
   ULONG ulFlags, IMAPIFolder** lppFolder) PURE;
  STDMETHOD(DeleteFolder)
  (ULONG cbEntryID, LPENTRYID lpEntryID, ULONG_PTR ulUIParam, LPVOID lpProgress,
   ULONG ulFlags) PURE;

 protected:
  ~IMAPIFolder() = default;
};
using LPMAPIFOLDER = IMAPIFolder*;

struct IMessage : IMAPIProp {
  static constexpr const IID& kIid = IID_IMessage;
  // Columns: PR_ROWID, PR_RECIPIENT_TYPE, PR_DISPLAY_NAME, PR_ADDRTYPE, PR_EMAIL_ADDRESS,
  // PR_ENTRYID and whatever else the recipient was given.
  STDMETHOD(GetRecipientTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
  // 0 replaces every recipient; MODRECIP_ADD, MODRECIP_MODIFY and MODRECIP_REMOVE (by PR_ROWID).
  STDMETHOD(ModifyRecipients)(ULONG ulFlags, LPADRLIST lpMods) PURE;
  // Sets MSGFLAG_READ, or clears it with CLEAR_READ_FLAG; saved at once.
  STDMETHOD(SetReadFlag)(ULONG ulFlags) PURE;

 protected:
  ~IMessage() = default;
};
using LPMESSAGE = IMessage*;

struct IMsgStore : IMAPIProp {
  static constexpr const IID& kIid = IID_IMsgStore;
  // No entry id: the root folder.
  STDMETHOD(OpenEntry)
  (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
   LPUNKNOWN* lppUnk) PURE;
  // The inbox for every class ("IPM", "IPM.Note", "" ...); the explicit class is "IPM".
  STDMETHOD(GetReceiveFolder)
  (LPSTR lpszMessageClass, ULONG ulFlags, ULONG* lpcbEntryID, LPENTRYID* lppEntryID,
   LPSTR* lppszExplicitClass) PURE;

 protected:
  ~IMsgStore() = default;
};
using LPMDB = IMsgStore*;

struct IMAPIStatus : IMAPIProp {
  static constexpr const IID& kIid = IID_IMAPIStatus;
  // Recorded (platform::mapi::FlushCount); nothing is queued here.
  STDMETHOD(FlushQueues)
  (ULONG_PTR ulUIParam, ULONG cbTargetTransport, LPENTRYID lpTargetTransport, ULONG ulFlags) PURE;

 protected:
  ~IMAPIStatus() = default;
};
using LPMAPISTATUS = IMAPIStatus*;

struct IMailUser : IMAPIProp {
  static constexpr const IID& kIid = IID_IMailUser;

 protected:
  ~IMailUser() = default;
};
using LPMAILUSER = IMailUser*;

struct IABContainer : IMAPIContainer {
  static constexpr const IID& kIid = IID_IABContainer;

 protected:
  ~IABContainer() = default;
};
using LPABCONT = IABContainer*;

struct IDistList : IMAPIContainer {
  static constexpr const IID& kIid = IID_IDistList;

 protected:
  ~IDistList() = default;
};
using LPDISTLIST = IDistList*;

struct ADRPARM;
using LPADRPARM = ADRPARM*;
using LPFNDISMISS = void (*)(ULONG_PTR ulUIParam, LPVOID lpvContext);
using LPFNBUTTON = SCODE (*)(ULONG_PTR ulUIParam, LPVOID lpvContext, ULONG cbEntryID,
                             LPENTRYID lpSelection, ULONG ulFlags);

struct ADRPARM {
  ULONG cbABContEntryID;
  LPENTRYID lpABContEntryID;
  ULONG ulFlags;
  LPVOID lpReserved;
  ULONG ulHelpContext;
  LPSTR lpszHelpFileName;
  LPVOID lpfnABSDI;
  LPFNDISMISS lpfnDismiss;
  LPVOID lpvDismissContext;
  LPSTR lpszCaption;
  LPSTR lpszNewEntryTitle;
  LPSTR lpszDestWellsTitle;
  ULONG cDestFields;
  ULONG nDestFieldFocus;
  LPSTR* lppszDestTitles;
  ULONG* lpulDestComps;
  LPSRestriction lpContRestriction;
  LPSRestriction lpHierRestriction;
};

// The address book over the profile's contact folders: one root container whose hierarchy
// holds the "Outlook Address Book" container, which holds one entry per contact folder.
struct IAddrBook : IMAPIProp {
  static constexpr const IID& kIid = IID_IAddrBook;
  // No entry id: the root container. Contact, distribution-list, container and one-off ids.
  STDMETHOD(OpenEntry)
  (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
   LPUNKNOWN* lppUnk) PURE;
  // MAPI_SEND_NO_RICH_INFO is kept in the id; other flags: MAPI_E_UNKNOWN_FLAGS.
  STDMETHOD(CreateOneOff)
  (LPSTR lpszName, LPSTR lpszAdrType, LPSTR lpszAddress, ULONG ulFlags, ULONG* lpcbEntryID,
   LPENTRYID* lppEntryID) PURE;
  // Resolves every entry without PR_ENTRYID by its PR_DISPLAY_NAME over the contacts
  // (PR_ANR semantics). Several hits: MAPI_E_AMBIGUOUS_RECIP, unless MAPI_DIALOG lets the
  // interaction provider pick one; none: MAPI_E_NOT_FOUND. A resolved entry gets PR_ENTRYID,
  // PR_DISPLAY_NAME, PR_ADDRTYPE, PR_EMAIL_ADDRESS, PR_DISPLAY_TYPE, PR_OBJECT_TYPE.
  STDMETHOD(ResolveName)
  (ULONG_PTR ulUIParam, ULONG ulFlags, LPSTR lpszNewEntryTitle, LPADRLIST lpAdrList) PURE;
  // DIALOG_MODAL; the interaction provider answers (see address_book_ui.h). On OK the list is
  // replaced by the chosen entries.
  STDMETHOD(Address)(ULONG_PTR* lpulUIParam, LPADRPARM lpAdrParms, LPADRLIST* lppAdrList) PURE;
  // DIALOG_MODAL; the interaction provider answers (OK or cancel).
  STDMETHOD(Details)
  (ULONG_PTR* lpulUIParam, LPFNDISMISS lpfnDismiss, LPVOID lpvDismissContext, ULONG cbEntryID,
   LPENTRYID lpEntryID, LPFNBUTTON lpfButtonCallback, LPVOID lpvButtonContext, LPSTR lpszButtonText,
   ULONG ulFlags) PURE;
  // The "Outlook Address Book" container.
  STDMETHOD(GetPAB)(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) PURE;
  STDMETHOD(GetDefaultDir)(ULONG* lpcbEntryID, LPENTRYID* lppEntryID) PURE;
  // One row per contact-folder container (PR_ENTRYID).
  STDMETHOD(GetSearchPath)(ULONG ulFlags, LPSRowSet* lppSearchPath) PURE;

 protected:
  ~IAddrBook() = default;
};
using LPADRBOOK = IAddrBook*;

struct IMAPISession : IUnknown {
  static constexpr const IID& kIid = IID_IMAPISession;
  STDMETHOD(GetLastError)(HRESULT hResult, ULONG ulFlags, LPMAPIERROR* lppMAPIError) PURE;
  // Columns PR_ENTRYID, PR_DISPLAY_NAME, PR_DEFAULT_STORE, PR_RECORD_KEY, PR_MDB_PROVIDER.
  STDMETHOD(GetMsgStoresTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
  // MDB_NO_DIALOG, MDB_WRITE, MDB_NO_MAIL, MDB_TEMPORARY, MAPI_BEST_ACCESS accepted.
  STDMETHOD(OpenMsgStore)
  (ULONG_PTR ulUIParam, ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags,
   LPMDB* lppMDB) PURE;
  STDMETHOD(OpenAddressBook)
  (ULONG_PTR ulUIParam, LPCIID lpInterface, ULONG ulFlags, LPADRBOOK* lppAdrBook) PURE;
  // One row: the spooler (PR_RESOURCE_TYPE MAPI_SPOOLER) with its PR_ENTRYID.
  STDMETHOD(GetStatusTable)(ULONG ulFlags, LPMAPITABLE* lppTable) PURE;
  // Stores, folders, messages, address-book entries and the spooler status by entry id.
  STDMETHOD(OpenEntry)
  (ULONG cbEntryID, LPENTRYID lpEntryID, LPCIID lpInterface, ULONG ulFlags, ULONG* lpulObjType,
   LPUNKNOWN* lppUnk) PURE;
  STDMETHOD(Logoff)(ULONG_PTR ulUIParam, ULONG ulFlags, ULONG ulReserved) PURE;

 protected:
  ~IMAPISession() = default;
};
using LPMAPISESSION = IMAPISession*;
