/*
 * Shows the system's open or save box behind the CDialog interface and answers questions about the
 * chosen path. The constructor fills m_ofn with pointers into this object's own buffers, DoModal
 * lets the system write the choice there, and the getters cut it apart by the offsets the system
 * leaves in m_ofn. No dialog template is used.
 */
#include "platform/framework/afx_file_dialog.h"

#include <algorithm>
#include <cstring>

IMPLEMENT_DYNAMIC(CFileDialog, CDialog)

namespace {

// Room for any path the system hands around (the platform's path limit).
constexpr size_t kPathRoom = 4096;

}  // namespace

CFileDialog::CFileDialog(BOOL open_file_dialog, LPCTSTR default_ext, LPCTSTR file_name, DWORD flags,
                         LPCTSTR filter, CWnd* parent)
    : m_bOpenFileDialog(open_file_dialog) {
  m_pParentWnd = parent;
  const size_t initial = file_name ? std::strlen(file_name) : 0;
  // The system writes the choice into this buffer, so it is never smaller than kPathRoom; a
  // starting name of 5000 characters gets 5001 bytes.
  m_szFileName.assign(std::max(kPathRoom, initial + 1), '\0');
  if (initial) std::memcpy(m_szFileName.data(), file_name, initial);
  m_szFileTitle.assign(kPathRoom, '\0');
  if (default_ext) m_strDefExt = default_ext;
  if (filter) {
    m_strFilter = filter;
    std::replace(m_strFilter.begin(), m_strFilter.end(), '|', '\0');
    // Two zeros end the list even when the text lacks its closing "||".
    m_strFilter.push_back('\0');
  }

  m_ofn.lStructSize = sizeof(m_ofn);
  // From here on m_ofn points into the members, so resizing or reassigning one of these buffers
  // means setting its pointer again.
  m_ofn.lpstrFile = m_szFileName.data();
  m_ofn.nMaxFile = static_cast<DWORD>(m_szFileName.size());
  m_ofn.lpstrFileTitle = m_szFileTitle.data();
  m_ofn.nMaxFileTitle = static_cast<DWORD>(m_szFileTitle.size());
  m_ofn.lpstrDefExt = default_ext ? m_strDefExt.c_str() : nullptr;
  m_ofn.lpstrFilter = filter ? m_strFilter.c_str() : nullptr;
  m_ofn.nFilterIndex = filter ? 1 : 0;
  m_ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLESIZING;
}

INT_PTR CFileDialog::DoModal() {
  m_ofn.hwndOwner = AfxModalOwner(m_pParentWnd);
  AfxOwnerDisabled disabled(m_ofn.hwndOwner);
  const BOOL chosen = m_bOpenFileDialog ? GetOpenFileNameA(&m_ofn) : GetSaveFileNameA(&m_ofn);
  return chosen ? IDOK : IDCANCEL;
}

CString CFileDialog::GetPathName() const {
  return m_ofn.lpstrFile ? CString(m_ofn.lpstrFile) : CString();
}

CString CFileDialog::GetFileName() const {
  if (!m_ofn.lpstrFile) return CString();
  const size_t length = std::strlen(m_ofn.lpstrFile);
  if (m_ofn.nFileOffset > length) return CString();
  return CString(m_ofn.lpstrFile + m_ofn.nFileOffset);
}

CString CFileDialog::GetFileExt() const {
  if (!m_ofn.lpstrFile) return CString();
  const size_t length = std::strlen(m_ofn.lpstrFile);
  // 0 means no extension; an offset at the very end of the path means the name ends in a dot.
  if (m_ofn.nFileExtension == 0 || m_ofn.nFileExtension >= length) return CString();
  return CString(m_ofn.lpstrFile + m_ofn.nFileExtension);
}

CString CFileDialog::GetFileTitle() const {
  const std::string name = static_cast<LPCTSTR>(GetFileName());
  const std::string ext = static_cast<LPCTSTR>(GetFileExt());
  if (ext.empty()) return CString(name.c_str());
  // For "a.txt", 5 characters less 3 and the dot leave "a". The empty case must return first,
  // since there may be no dot to take off.
  return CString(name.substr(0, name.size() - ext.size() - 1).c_str());
}
