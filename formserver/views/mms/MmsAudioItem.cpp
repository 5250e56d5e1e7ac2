/*
 * Supplies the sound item's polymorphic copy and its null-terminated table pairing file extensions
 * with MIME types.
 */
#include "formserver/views/mms/MmsAudioItem.h"

std::unique_ptr<MmsMediaItem> MmsAudioItem::Clone() const {
  return std::make_unique<MmsAudioItem>(*this);
}

const MmsMediaType* MmsAudioItem::SupportedTypes() const {
  static constexpr MmsMediaType kTypes[] = {
      {"mid", "audio/midi"}, {"amr", "audio/amr"}, {"wav", "audio/x-wav"}, {nullptr, nullptr}};
  return kTypes;
}
