/*
 * Builds a toolbar from a toolbar resource. LoadToolBar parses the resource's 16-bit words into
 * button ids and an image size, sets up the buttons, then has m_imageList load the bitmap of the
 * same id. The toolbar control is only handed the list handles, so m_imageList has to live as long
 * as the control draws with them.
 */
#include "formserver/controls/CAlphaToolBar.h"

#include <vector>

#include "platform/framework/afx_base.h"
#include "platform/resources/resources.h"

namespace {

// Words are stored low byte first; `index` counts words, not bytes.
WORD ReadWord(const BYTE* bytes, size_t index) {
  return static_cast<WORD>(bytes[index * 2] | (bytes[index * 2 + 1] << 8));
}

}  // namespace

BEGIN_MESSAGE_MAP(CAlphaToolBar, CToolBar)
ON_NOTIFY_REFLECT(TBN_GETDISPINFO, OnGetDispInfo)
END_MESSAGE_MAP()

CAlphaToolBar::CAlphaToolBar() = default;
CAlphaToolBar::~CAlphaToolBar() = default;

BOOL CAlphaToolBar::Create(CWnd* parent, UINT id) {
  return CreateEx(parent, TBSTYLE_FLAT | TBSTYLE_LIST | TBSTYLE_TRANSPARENT,
                  WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP | CBRS_TOOLTIPS | CBRS_FLYBY,
                  CRect(0, 0, 0, 0), id);
}

BOOL CAlphaToolBar::LoadToolBar(UINT id, BOOL use_alpha, BOOL skip_images) {
  HMODULE module = AfxGetResourceHandle();
  HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(id), RT_TOOLBAR);
  if (found == nullptr) return FALSE;
  HGLOBAL loaded = ::LoadResource(module, found);
  if (loaded == nullptr) return FALSE;
  const auto* bytes = static_cast<const BYTE*>(::LockResource(loaded));
  const DWORD size = ::SizeofResource(module, found);
  // The header is four words, 8 bytes, and must be there before the count can be read from it.
  if (bytes == nullptr || size < 8) return FALSE;
  const WORD width = ReadWord(bytes, 1), height = ReadWord(bytes, 2), count = ReadWord(bytes, 3);
  // A resource shorter than its count claims is refused rather than read past its end.
  if (size < (4u + count) * 2u) return FALSE;

  std::vector<UINT> ids(count);
  // The button ids follow the four header words, so id i is word 4 + i.
  for (WORD i = 0; i < count; ++i) ids[i] = ReadWord(bytes, 4 + i);
  BOOL result = SetButtons(ids.data(), count);
  // Buttons are larger than their images to leave room for the border: 16 x 15 images get 24 x 22
  // buttons.
  SetSizes(SIZE{width + 8, height + 7}, SIZE{width, height});
  if (!skip_images) {
    result =
        m_imageList.Create(width, height, use_alpha, count) ? m_imageList.LoadBitmap(id) : FALSE;
  }
  ::FreeResource(loaded);
  if (result) {
    SendMessage(TB_SETIMAGELIST, 0,
                reinterpret_cast<LPARAM>(m_imageList.GetImageList(CAlphaImageList::kNormal)));
    SendMessage(TB_SETDISABLEDIMAGELIST, 0,
                reinterpret_cast<LPARAM>(m_imageList.GetImageList(CAlphaImageList::kGrey)));
  }
  return result;
}

// The notification is answered with 0 and its structure left unfilled, so no text is supplied.
void CAlphaToolBar::OnGetDispInfo(NMHDR*, LRESULT* result) {
  if (result != nullptr) *result = 0;
}
