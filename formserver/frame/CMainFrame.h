// CMainFrame: the composer's top-level window around one open item. It hosts one view (the SMS or
// the MMS composer) with its document, and around it a rebar with the command toolbar and the logo
// bar, for SMS a status bar, and a menu whose texts come from the text table. The form object
// creates it (KrFormFrame's creator), places it and routes the mail client's verbs to it; the
// frame routes the user's commands to the form object and to the view.
//
// Lifetime: the window goes when the form object destroys it (Close, Delete, Send, the verbs),
// often from inside one of the frame's own handlers; the framework deletes the object once the
// outermost message of the frame has returned, and the destructor gives the form its reference
// back. No handler touches the frame after a call that can destroy it. One thread.
#pragma once

#include <memory>
#include <string>

#include "formserver/controls/CAlphaToolBar.h"
#include "formserver/frame/KrFormFrame.h"
#include "formserver/views/CKrDoc.h"
#include "formserver/views/KrComposerFrame.h"
#include "platform/framework/afx_controls.h"
#include "platform/framework/afx_frame.h"
#include "platform/framework/afx_menu.h"

class KrComposerView;
class QBitmap;

class CMainFrame : public CFrameWnd, public KrFormFrame, public KrComposerFrame {
 public:
  // The view classes of the two kinds (the program registers the composers; tests stub views).
  static void SetViewClasses(CRuntimeClass* smsView, CRuntimeClass* mmsView);
  // Makes the form's frames composer frames (KrFormFrame's creator).
  static void Install();

  CMainFrame(KrFormServer* form, LONG messageType, LONG responseVerb);

  // KrFormFrame.
  bool CreateFormView(UINT resourceId, const char* windowName, LONG formType) override;
  void AdjustMenu(ULONG siteStatus, ULONG viewStatus) override;
  void RefreshForm() override;
  void ShowFormHere(LPCRECT position, HWND parent) override;
  bool IsViewModified() override;
  std::string GetViewMessageText() override;
  std::string GetEncodedMessage() override;
  LPADRLIST ConstructAdrlist() override { return m_document.ConstructAdrlist(0); }
  void UpdateStatusWindow(const char* messageId, const char* recipients,
                          const char* statuses) override;
  // The account changed: a disabled frame comes forward (enabled unless one of its own modal
  // windows holds it), and a prepaid or demo account too low for this message is told so.
  void NotifyAccountChanges() override;

  // KrComposerFrame.
  CKrDoc* GetComposerDocument() override { return &m_document; }
  HRESULT GetAddressBook(IUnknown** book) override;
  // The mail client's address dialog over the three lists when it is the preferred address book
  // (else 0 and nothing shown): the chosen entries become recipients with their numbers, a number
  // is chosen where a list offers several, and the lists are replaced. 0, or the failure
  // (MAPI_E_USER_CANCEL when the user cancelled; the lists are then unchanged).
  HRESULT ShowAddressBook(int kind, CRecipientList& to, CRecipientList& cc, CRecipientList& bcc,
                          HWND toField) override;
  // The text as an international number (ConvertToMsisdn set) or a national one, for the country
  // (empty: the home country) relative to the reference number; empty when it is no number.
  static std::string ConvertNumberForCountry(const std::string& text, const std::string& country,
                                             const std::string& reference);
  // The select-numbers dialog over the recipients the address dialog returned for one well, when
  // they offer more usable numbers (`usableNumbers`) than there are recipients and more than one
  // number type is in use; true when it was shown.
  static bool ChooseNumbers(CRecipientList& found, int usableNumbers);
  void LoadLocalizedMenu(int menuId) override;
  // Makes a composer menu bar ready for one item: popups and items titled from the text table,
  // the items that do not fit the kind (1 SMS, 4 MMS), the form type, the settings or the
  // server's capabilities removed (`loaded`: the bar is fresh from its resource). The position of
  // the Message popup, -1 for another kind. The SMS templates are the frame's to fill.
  static int LocalizeMenu(HMENU menu, LONG messageType, LONG formType, bool loaded);
  // The views' counts as texts: characters, parts and the total number of SMS.
  void UpdateStatusBar(const std::string& characters, const std::string& parts,
                       const std::string& total) override;
  bool IsScheduled() const override { return m_bScheduled; }
  void SetScheduled(bool scheduled) override { m_bScheduled = scheduled; }
  SYSTEMTIME GetSendTime() const override { return m_stSendTime; }
  void SetSendTime(const SYSTEMTIME& time) override { m_stSendTime = time; }
  // From the moment the frame decided to close until it is gone.
  bool IsClosing() const override { return m_bClosing; }

  void UpdateStatusBar(int characters, int parts, int total);
  void RebuildTemplateMenu();
  BOOL AddTemplateMenuItem(int index, UINT command, CMenu* popup);

  int ViewPreSubmit();
  int GetViewOriginator(std::string& originator);
  int GetViewRecipientList(std::string& numbers, std::string& texts, std::string& names,
                           int& anyInvalid, int& anyValid);
  int GetViewMessageText(std::string& text);

  // The title key, default and toolbar of a form type and message type.
  struct TitleInfo {
    const char* key;
    const char* fallback;
    UINT toolbar;
  };
  static TitleInfo GetTitleInfo(LONG formType, LONG messageType);

  LONG GetMessageKind() const { return m_nMessageType; }
  int GetMessageMenuIndex() const { return m_nMessageMenuIndex; }
  CAlphaToolBar& GetToolBar() { return m_wndToolBar; }
  CAlphaToolBar& GetLogoBar() { return m_wndLogoBar; }
  CStatusBar& GetStatusBar() { return m_wndStatusBar; }
  CToolTipCtrl* GetToolTips() const { return m_pToolTip; }
  CToolTipCtrl* GetLogoToolTips() const { return m_pLogoToolTip; }
  HICON GetLargeIcon() const { return m_hIconLarge; }
  HICON GetSmallIcon() const { return m_hIconSmall; }

 protected:
  ~CMainFrame() override;
  BOOL PreCreateWindow(CREATESTRUCTA& cs) override;
  // The frame titles itself for the item (OnCreate); the framework's document title stays out.
  void OnUpdateFrameTitle(BOOL) override {}
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCreateClient(LPCREATESTRUCTA cs, CCreateContext* context) override;
  void PostNcDestroy() override;

  int OnCreate(LPCREATESTRUCTA cs);
  LRESULT OnActivateMessage(WPARAM wparam, LPARAM lparam);
  void OnSetFocus(CWnd* previous);
  void OnDestroy();
  void OnClose();
  void OnUpdateDelete(CCmdUI* ui);
  void OnUpdateAddressBook(CCmdUI* ui);
  void OnUpdateForward(CCmdUI* ui);
  void OnUpdateNext(CCmdUI* ui);
  void OnUpdatePrevious(CCmdUI* ui);
  // The commands of the send, the dialogs and the other items are handled here; each reaches
  // the form object or the view and touches nothing of the frame after a call that can end it.
  void OnSubmit();
  void OnDelete();
  // New forms through the add-in; the form object's verbs; the engine's windows through its
  // options object (message 1152 is its answer to Check for Updates); the web pages.
  void OnNewMessage();
  void OnNewSms();
  void OnNewMms();
  void OnReply();
  void OnForward();
  void OnNext();
  void OnPrevious();
  void OnOptions();
  void OnAbout();
  void OnManageTemplates();
  void OnEditSignatures();
  void OnEmailNotification();
  void OnClientUpdate();
  LRESULT OnClientUpdateCallback(WPARAM wparam, LPARAM lparam);
  void OnHelp();
  void OnCompanyLink();
  // Schedule Message and Delivery Status (CMainFrameDialogs.cpp).
  void OnScheduleMessage();
  void OnDeliveryStatus();
  // Message Options: the view's own picture options of the message (an MMS view; others none).
  void OnMessageOptions();
  LRESULT OnMenuChar(WPARAM wparam, LPARAM lparam);
  DECLARE_MESSAGE_MAP()

 private:
  enum class OptionsCommand {
    kOptions,
    kAbout,
    kTemplates,
    kSignatures,
    kEmailNotification,
    kClientUpdate,
    kClientUpdateResult,
  };
  // Opens one of the engine's windows over the view (brought forward when it is already open),
  // or tells the user the engine could not be reached.
  void RunOptionsCommand(OptionsCommand command);
  // Asks the add-in for a new form of that kind (1 SMS, 4 MMS).
  void PostNewForm(LPARAM kind);
  // The active view's window; null without a view.
  HWND ViewWindow() const;
  KrComposerView* ActiveComposer() const;
  int CreateStatusBar();
  int CreateToolBar(UINT id);
  BOOL ReplaceToolBarIcon(const char* file, UINT fallback, UINT command, int width, int height);
  int CreateLogoBar();
  void LoadBitmapFile(const std::string& file, UINT fallback, QBitmap& bitmap);
  int CreateToolTips(UINT id);
  BOOL AddToolTip(UINT command, const std::string& text);
  void LoadIcons();
  void SetAccelWindowToThis();

  CToolTipCtrl* m_pToolTip = nullptr;
  CToolTipCtrl* m_pLogoToolTip = nullptr;
  HICON m_hIconSmall = nullptr;
  HICON m_hIconLarge = nullptr;
  CStatusBar m_wndStatusBar;
  CMenu m_menu;
  CAlphaToolBar m_wndToolBar;
  CAlphaToolBar m_wndLogoBar;
  CReBar m_wndReBar;
  CKrDoc m_document;
  KrFormServer* m_pKrFormServer = nullptr;
  LONG m_nMessageType;
  SYSTEMTIME m_stSendTime{};
  bool m_bScheduled = false;
  LONG m_nResponseVerb;
  bool m_bEnableNext = false;
  bool m_bEnablePrev = false;
  int m_nMessageMenuIndex = -1;
  LONG m_nFormType = -1;
  bool m_bClosing = false;
  bool m_bAsking = false;      // the close question is open
  bool m_bSubmitting = false;  // Send is running (its boxes and the engine's call run loops)
};
