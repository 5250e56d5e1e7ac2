/*
 * Supplies the function that CBranding calls to load a picture, from a file or from the resources
 * of the module this code is linked into.
 */
#include "common/shared/branding/BrandingPictures.h"

#include "common/shared/branding/CBranding.h"
#include "platform/gdi/paint.h"
#include "platform/module/library.h"

namespace {

// The module whose code this is: the deliverable that linked it.
HMODULE OwnModule() {
  return platform::ModuleHandleForAddress(reinterpret_cast<const void*>(&OwnModule));
}

HANDLE LoadBrandingPicture(const CBranding::PictureRequest& request) {
  // A null result here makes CBranding::LoadPicture ask again with the resource id; its flags
  // already include the load-from-file bit.
  if (request.fromFile)
    return LoadImageA(nullptr, request.path.c_str(), request.type, request.cx, request.cy,
                      request.flags);
  // Zero means that the caller has no resource to fall back on.
  if (request.resourceId == 0) return nullptr;
  return LoadImageA(OwnModule(), MAKEINTRESOURCEA(request.resourceId), request.type, request.cx,
                    request.cy, request.flags);
}

}  // namespace

void InstallBrandingPictureLoader() {
  CBranding::SetPictureLoader(&LoadBrandingPicture);
}
