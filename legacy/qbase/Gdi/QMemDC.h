// A memory context with one bitmap selected into it. Loading makes the context (compatible with
// a given one) on first use and selects the new bitmap; Free puts back what the bitmap replaced
// and deletes the bitmap. The destructor frees the bitmap first, then deletes the context.
#pragma once

#include <memory>

#include "legacy/qbase/Gdi/QBitmap.h"
#include "legacy/qbase/Gdi/QDC.h"

class QMemDC : public QDC {
 public:
  QMemDC();
  ~QMemDC() override;

  // Frees an earlier bitmap, makes the context when none is held, loads the bitmap and selects
  // it: the selection's answer. The loader's exceptions pass on.
  bool LoadBitmapFile(QDC& compatible, LPCSTR file_name, HINSTANCE instance);
  bool LoadBitmapResource(QDC& compatible, UINT id, HINSTANCE instance);
  // False without a bitmap; otherwise deselects and deletes it (true). The context stays.
  bool Free() override;

  QBitmap* GetBitmap() const { return m_bitmap.get(); }

 private:
  template <class LoadStep>
  bool LoadBitmap(QDC& compatible, LoadStep load);

  std::unique_ptr<QBitmap> m_bitmap;
};
