/*
 * Supplies what sets a clip apart from other data items: its copying and its one accepted type.
 */
#include "formserver/views/mms/MmsVideoItem.h"

std::unique_ptr<MmsMediaItem> MmsVideoItem::Clone() const {
  return std::make_unique<MmsVideoItem>(*this);
}

const MmsMediaType* MmsVideoItem::SupportedTypes() const {
  // The null pair ends the table.
  static constexpr MmsMediaType kTypes[] = {{"3gp", "video/3gpp"}, {nullptr, nullptr}};
  return kTypes;
}
