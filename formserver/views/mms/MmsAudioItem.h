// The sound of an MMS page: a MIDI, AMR or WAV file carried byte for byte.
#pragma once

#include "formserver/views/mms/MmsDataItem.h"

class MmsAudioItem : public MmsDataItem {
 public:
  MmsAudioItem() = default;
  MmsAudioItem(const MmsAudioItem&) = default;
  std::unique_ptr<MmsMediaItem> Clone() const override;

 protected:
  const MmsMediaType* SupportedTypes() const override;
};
