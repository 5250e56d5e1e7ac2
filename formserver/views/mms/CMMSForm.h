// CMMSForm: the MMS composer view over template 3012. Top to bottom: the header rows (To, Cc,
// Bcc, From, Subject), the page area (preview with the media buttons, page text, page strip and
// page buttons in advanced mode) and the status line (size, length, total). The same class
// composes and reads: a read form shows labels instead of the address-book buttons and keeps
// its fields read-only. Lives on the composer window's thread; its frame is a KrComposerFrame,
// its document the frame's CKrDoc.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/shared/controls/CAutoCompleteEdit.h"
#include "common/shared/controls/CDropTarget.h"
#include "common/shared/controls/CRichEditCtrlEx.h"
#include "formserver/controls/CButtonEx.h"
#include "formserver/views/KrComposerView.h"
#include "formserver/views/mms/Mm7Writer.h"
#include "formserver/views/mms/MmsSlideList.h"
#include "formserver/views/names/RecipientNames.h"
#include "platform/framework/afx_frame.h"
#include "platform/framework/afx_image_list.h"
#include "platform/gdi/picture.h"
#include "platform/mapi/mapi_interfaces.h"

class CKrDoc;
class CRecipient;
class CRecipientList;
class KrComposerFrame;
class KrFormObject;

// Posted by the view to itself once its initial update is done: refresh the page controls.
#define WM_MMS_REFRESH_PAGE 0x482

// Commands of the MMS view's menus and context menus.
#define ID_MMS_SIMPLE_MODE 32921
#define ID_MMS_ADVANCED_MODE 32922
#define ID_MMS_VIEW_BCC 32924
#define ID_MMS_VIEW_CC 400
#define ID_MMS_VIEW_FROM 32925
#define ID_MMS_CHECK_NAMES 32776
#define ID_MMS_FORWARD 303
#define ID_MMS_MESSAGE_OPTIONS 331
#define ID_MMS_INSERT_IMAGE 332
#define ID_MMS_DELETE_IMAGE 333
#define ID_MMS_INSERT_VIDEO 334
#define ID_MMS_DELETE_VIDEO 335
#define ID_MMS_PLAY_VIDEO 336
#define ID_MMS_INSERT_SOUND 337
#define ID_MMS_DELETE_SOUND 338
#define ID_MMS_PLAY_SOUND 339
#define ID_MMS_PAGE_DURATION 342
#define ID_MMS_ADDRESS_BOOK 1093
#define ID_MMS_UNDO 57643
#define ID_MMS_REDO 57644
#define ID_MMS_CUT 57635
#define ID_MMS_COPY 57634
#define ID_MMS_PASTE 57637
#define ID_MMS_SELECT_ALL 32823

class CMMSForm : public CFormView, public KrComposerView, public IDropReceiver {
  DECLARE_DYNCREATE(CMMSForm)

 public:
  CMMSForm();
  ~CMMSForm() override;

  // KrComposerView.
  Kind GetComposerKind() const override { return kMmsView; }
  int IsModified() override;
  int OnPreSubmit() override;
  int GetOriginator(std::string& originator) override;
  int GetRecipientList(std::string& numbers, std::string& texts, std::string& names,
                       int& anyInvalid, int& anyValid) override;
  int GetMessageText(std::string& text) override;
  int GetEncodedMessage(std::string& request) override;
  // The options the pictures of the presentation were encoded with.
  int GetImageQuality() const override { return m_nImageQuality; }
  int GetImageDimension() const override { return m_nImageDimension; }

  // The frame opens a stored message for reading.
  void InitializeForm() override;
  void SetComposeMode(int enable);
  void InitFromCombo();
  void ClearModifyFlags();
  void RecalcLayout();
  int IsTextFieldFocused();
  void OnMessageOptions() override;

  // Drop hooks.
  DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD key_state, CPoint point) override;
  DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD key_state, CPoint point) override;
  BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override;

  // Page area (strip, preview, labels, media files).
  HBITMAP CreatePageThumbnail(int index);
  void AddPageToStrip(int index);
  void RebuildPageStrip();
  void RefreshCurrentThumbnail();
  void UpdateCurrentDurationLabel();
  void PaintPreview(CDC* dc, const CRect& rect, std::string& caption);
  void UpdateLengthLabel();
  void UpdateSizeLabel();
  void UpdateTotalLabel();
  void SetupButton(UINT iconId, const std::string& iconFile, const std::string& tooltip,
                   const std::string& text, CButtonEx& button, BOOL flat, int width, int height);
  // Kind: 0 picture, 1 sound, 3 clip. 1 when chosen, 2 when refused, else the dialog's result.
  int BrowseMediaFile(int kind, bool checkType, std::string& path);
  bool SaveClipboardBitmap(COleDataObject* data, std::string& path, std::string& kind);
  bool GetDroppedFileFromData(COleDataObject* data, std::string& path, std::string& name,
                              std::string& extension);
  bool GetDroppedFileList(COleDataObject* data, std::vector<std::string>& names);
  // The size warning's rule: the estimate, rounded as the label shows it, above the limit.
  static bool IsOversized(double sizeKb, int limitKb) { return sizeKb + 0.05 > limitKb; }
  static bool IsSoundExtension(const std::string& extension);
  static bool IsMediaExtension(const std::string& extension);

  // Slide editor.
  void RefreshPage();
  void RefreshLabels();
  void InsertImageFile(const std::string& path, const std::string& name);
  void InsertSoundFile(const std::string& path, const std::string& name,
                       const std::string& extension);
  void InsertVideoFile(const std::string& path, const std::string& name,
                       const std::string& extension);
  void InsertFromDataObject(COleDataObject* data);
  void ShowModeMenu(CPoint screen);
  void ShowEditMenu(CPoint screen);
  void ShowPageMenu(CPoint screen, bool pageCommands);

  // Start-up and modes.
  void LoadOrCreatePages();
  void LoadStoredMms(IMessage* item);
  void SetMode(int advanced);

  // Name checking and submission helpers filled in by their own files.
  void OnCheckName();
  // The open address-book viewer (none when there is none); with warn the user is told and the
  // viewer comes to the front.
  HWND FindAddressBookViewer(bool warn);
  HRESULT ExtractDLMembers(CRecipient* recipient);
  // The recipients that can be reached (a read form: those of the stored message).
  int CountValidRecipients();
  // The dialling characters of an entry: a "(" starts again, "+" only first, digits.
  static std::string ExtractNumber(const std::string& text);
  // The field's text for a recipient of its list: the text the list finds it by.
  static std::string EntryText(CRecipientList& list, const CRecipient& recipient);

  MmsSlideList& GetSlides() { return m_Slides; }
  bool IsEditable() const { return m_bEditable != 0; }
  int GetAllowComposing() const { return m_bAllowComposing; }
  const CRect& GetMediaRect() const { return m_rcMedia; }
  const CRect& GetPreviewRect() const { return m_rcPreview; }
  const CRect& GetStripRect() const { return m_rcStrip; }
  const std::string& GetImageFolder() const { return m_strImageFolder; }

  CKrDoc* GetKrDoc() const;
  KrComposerFrame* GetComposerFrame() const;
  KrFormObject* GetFormObject() const;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnInitialUpdate() override;

  // Header and edit commands.
  void OnViewCcField();
  void OnViewBccField();
  void OnViewFromField();
  void OnUpdateViewCcField(CCmdUI* ui);
  void OnUpdateViewBccField(CCmdUI* ui);
  void OnUpdateViewFromField(CCmdUI* ui);
  void OnUpdateSimpleMode(CCmdUI* ui);
  void OnUpdateAdvancedMode(CCmdUI* ui);
  void OnUpdateCheckName(CCmdUI* ui);
  void OnUpdateForward(CCmdUI* ui);
  void OnUpdateMessageOptions(CCmdUI* ui);
  void OnUpdatePageCommand(CCmdUI* ui);
  void OnUpdateEditable(CCmdUI* ui);
  void OnUpdateDeleteImage(CCmdUI* ui);
  void OnUpdateDeleteSound(CCmdUI* ui);
  void OnUpdateDeleteVideo(CCmdUI* ui);
  void OnUpdateSoundMustExist(CCmdUI* ui);
  void OnUpdatePlayVideo(CCmdUI* ui);
  void OnEditUndo();
  void OnEditRedo();
  void OnEditCut();
  void OnEditCopy();
  void OnEditSelectAll();
  void OnUpdateEditUndo(CCmdUI* ui);
  void OnUpdateEditRedo(CCmdUI* ui);
  void OnUpdateEditCut(CCmdUI* ui);
  void OnUpdateEditCopy(CCmdUI* ui);
  void OnUpdateEditSelectAll(CCmdUI* ui);
  LRESULT OnContactDetails(WPARAM wparam, LPARAM lparam);
  LRESULT OnContactValidate(WPARAM wparam, LPARAM lparam);
  LRESULT OnEntryFormatted(WPARAM wparam, LPARAM lparam);
  LRESULT OnAutoCompleteDelKeywordReq(WPARAM wparam, LPARAM lparam);
  void OnPageStripItemChanged(NMHDR* nm, LRESULT* result);
  void OnFieldSetFocus();
  void OnToRequestResize(NMHDR* nm, LRESULT* result);
  LRESULT OnInitMenuPopupMessage(WPARAM wparam, LPARAM lparam);
  void OnAddressBook();

  // Page area.
  void OnPlaySound();
  void OnPlayVideo();

  // Slide editor.
  void OnPaint();
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnRButtonDown(UINT flags, CPoint point);
  LRESULT OnRefreshPage(WPARAM wparam, LPARAM lparam);
  void OnAddPage();
  void OnDeletePage();
  void OnPageDuration();
  void OnInsertImage();
  void OnInsertSound();
  void OnInsertVideo();
  void OnDeleteImage();
  void OnDeleteSound();
  void OnDeleteVideo();
  void OnPageTextChange();
  void OnPageStripChanging(NMHDR* nm, LRESULT* result);
  void OnPageStripActivate(NMHDR* nm, LRESULT* result);
  void OnPaste();
  void OnUpdatePaste(CCmdUI* ui);

  // Start-up and modes.
  void OnSimpleMode();
  void OnAdvancedMode();
  void OnToButton();
  void OnCcButton();
  void OnBccButton();
  void OnAddressButton(int kind);
  void OnSetFocus(CWnd* old);
  void OnSize(UINT type, int cx, int cy);

  DECLARE_MESSAGE_MAP()

 private:
  bool HasItemForm() const;
  bool IsReadForm() const;
  std::string Text(const std::string& key, const std::string& fallback) const;
  std::string AppName() const;
  int Box(const std::string& key, const std::string& fallback, UINT type);
  void ShowRow(int labelButton, int labelStatic, CWnd& field, bool show, int top, int height,
               int labelWidth, int fieldLeft, int fieldWidth);
  int FieldHeight(CWnd& field) const;
  void ResizeFrame(SIZE size);
  HICON LoadIconFile(const std::string& file, UINT resource, int cx, int cy) const;
  bool CurrentPageValid() const;
  void MediaDeleted(int controlDelete, int controlPlay, bool thumbnail);
  void ResetFields();
  void CheckField(CAutoCompleteEdit& field, CRecipientList& list, int type);
  recipient_names::CheckContext NameCheckContext();
  CAutoCompleteEdit* FieldOf(WPARAM id, CRecipientList** list, int* type);
  void Remember(const std::string& text, CAutoCompleteEdit* field);
  void RewriteField(CAutoCompleteEdit& field, CRecipientList& list);
  void EmptyHiddenLists();
  void RunAddressBook(int frameKind, LONG componentFlags);

 public:
  // State flags (see the class comment).
  int m_bEditable = 1;
  int m_bAllowComposing = 1;
  int m_bValidateEntries = 0;
  int m_bInitialized = 0;
  int m_bCheckingNames = 0;
  bool m_bCountryErrorShown = false;  // the missing country data was reported
  int m_bSlidesChanged = 0;
  int m_nInitialPages = 0;
  int m_nReadRecipients = 0;
  int m_bShowTo = 1;
  int m_bShowSubject = 1;
  int m_bShowCc = 0;
  int m_bShowBcc = 0;
  int m_bShowFrom = 0;
  int m_bAdvancedAllowed = 0;
  int m_bVideoEnabled = 0;
  int m_bKeepRecipients = 0;

  std::string m_strValidNumbers;
  int m_nMaxMessageSizeKb = 0;
  std::string m_strSoundExtensions;
  std::string m_strVideoExtensions;
  int m_nImageQuality = 50;
  int m_nImageDimension = 1;
  CSize m_sizePreview;
  CSize m_sizeSimple;
  CSize m_sizeAdvanced;
  std::string m_strImageFolder;
  std::string m_strSoundFolder;
  std::string m_strVideoFolder;
  std::string m_strSeparator = ";";

  MmsSlideList m_Slides;
  Mm7Writer m_Mm7;
  std::string m_strEncoded;
  IUnknown* m_pAddressBook = nullptr;
  std::unique_ptr<CAutoCompleteHistory> m_pHistory;
  CDropTarget m_dropTarget;
  CDropTarget m_dropTargetPages;

  CAutoCompleteEdit m_edTo;
  CAutoCompleteEdit m_edCc;
  CAutoCompleteEdit m_edBcc;
  CRichEditCtrlEx m_edSubject;
  CRichEditCtrlEx m_edText;
  CComboBox m_cbFrom;
  CListCtrl m_lcPages;
  CImageList m_ilPages;
  CButtonEx m_btnImageInsert, m_btnImageDelete, m_btnSoundInsert, m_btnSoundDelete, m_btnSoundPlay,
      m_btnVideoInsert, m_btnVideoDelete, m_btnVideoPlay, m_btnPageAdd, m_btnPageDelete,
      m_btnPageDuration;
  HBITMAP m_hbmEmptyPage = nullptr;
  HBITMAP m_hbmVideoPage = nullptr;
  std::optional<platform::Picture> m_pVideoPreview;
  COLORREF m_clrBackground = 0;
  CSize m_sizeThumbnail{50, 50};

 private:
  CRect m_rcWork;
  CRect m_rcPageArea;
  CRect m_rcMedia;
  CRect m_rcStrip;
  CRect m_rcText;
  CRect m_rcMediaButtons;
  CRect m_rcPreview;
  CRect m_rcPictureBox;
  CRect m_rcSoundBox;
  CRect m_rcPageButtons;
  HICON m_hWarningIcon = nullptr;
  std::vector<HICON> m_icons;
  bool m_bDropRegistered = false;
  bool m_bLoadedStored = false;
};
