// The user's signatures or message templates, listed, previewed, created, edited and removed:
// `CSignatureManager` lists the entries of one store kind (its mode), `CTemplateEditor` edits the
// name and text of one entry. The file is written only when the manager ends with OK; Cancel or
// the close box drops every change of the run.
//
// Edit and Remove act on the row selected when they are pressed, however it was selected (click,
// arrows, Home, End, page keys, type-ahead). Ids stay unique within a run: a new entry gets the
// store's next free id, and entries that share an id in the file get fresh ids when it is read
// (the first keeps its id, which a stored signature choice resolves to).
//
// Both run modally on the engine's main thread.
#pragma once

#include <string>

#include "common/shared/templates/CTemplateStore.h"
#include "platform/framework/afx_dialog.h"

class CTemplateEditor : public CDialog {
 public:
  // Without an entry the dialog starts empty and OK does nothing. `templateMode`: the
  // template texts and icon, else the signature ones.
  CTemplateEditor(CTemplateEntry* entry, HWND parent, bool templateMode);
  ~CTemplateEditor() override;

  void SetCaption(const std::string& caption) { m_caption = caption; }

  // The text limit the account's message settings give the editor; 0: none.
  static size_t TextLimit();

 protected:
  BOOL OnInitDialog() override;
  // Takes the name and text into the entry and ends with IDOK when both are filled (a name of
  // blanks only is empty); else the user is told and the dialog stays.
  void OnOK() override;

 private:
  CTemplateEntry* m_entry;
  bool m_templateMode;
  std::string m_caption;
  HICON m_icon = nullptr;
};

class CSignatureManager : public CDialog {
 public:
  static constexpr int kSignatureMode = 0;  // also the store kinds
  static constexpr int kTemplateMode = 1;
  // New is refused from this many entries on.
  static constexpr int kMaxEntries = 10;

  explicit CSignatureManager(HWND parent = nullptr);
  ~CSignatureManager() override;

  // Set before the dialog runs; signatures after construction.
  void SetMode(int mode) { m_mode = mode; }
  int GetMode() const { return m_mode; }

  // Runs the manager: IDOK or IDCANCEL, -1 when it could not be made.
  INT_PTR DoModal() override;

  // The window title of a mode (an open manager is found by it).
  static std::string TitleFor(int mode);

 protected:
  BOOL OnInitDialog() override;
  // Saves the store; a failed save is shown and the dialog stays open with the changes.
  void OnOK() override;
  DECLARE_MESSAGE_MAP()

 private:
  void LoadEntries();
  void InsertRow(const CTemplateEntry& entry);
  // The selected row and its entry's id; -1 when no row is selected.
  int SelectedRow() const;
  LONG RowId(int row) const;
  void ShowPreview(LONG id);
  void EmptyPreview();
  void UpdateButtons();
  std::string Text(const char* key, const char* text) const;

  void OnNew();
  void OnEdit();
  void OnRemove();
  void OnItemChanged(NMHDR* header, LRESULT* result);

  int m_mode = kSignatureMode;
  CTemplateStore m_store;
};
