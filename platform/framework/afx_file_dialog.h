// CFileDialog: the open and save dialogs in the framework, over GetOpenFileNameA and
// GetSaveFileNameA. The filter is given as "name|patterns|...|" ('|' stands for the zero
// between texts). Callers may change m_ofn (title, initial folder, flags) before DoModal.
// DoModal answers IDOK with the chosen path, IDCANCEL on cancel or error
// (CommDlgExtendedError tells which).
#pragma once

#include <string>
#include <vector>

#include "platform/controls/file_dialog.h"
#include "platform/framework/afx_dialog.h"
#include "platform/framework/afx_string.h"

class CFileDialog : public CDialog {
  DECLARE_DYNAMIC(CFileDialog)
 public:
  explicit CFileDialog(BOOL open_file_dialog, LPCTSTR default_ext = nullptr,
                       LPCTSTR file_name = nullptr,
                       DWORD flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       LPCTSTR filter = nullptr, CWnd* parent = nullptr);

  INT_PTR DoModal() override;

  // The chosen file: the whole path, the name with its extension, the extension without the
  // dot, the name without it.
  CString GetPathName() const;
  CString GetFileName() const;
  CString GetFileExt() const;
  CString GetFileTitle() const;
  BOOL GetReadOnlyPref() const { return (m_ofn.Flags & OFN_READONLY) != 0; }

  OPENFILENAMEA m_ofn{};

 private:
  BOOL m_bOpenFileDialog;
  std::string m_strFilter;  // with its zeros, ended by two
  std::string m_strDefExt;
  std::vector<char> m_szFileName;
  std::vector<char> m_szFileTitle;
};
