// The video clip of an MMS page: a 3GPP file carried byte for byte.
#pragma once

#include "formserver/views/mms/MmsDataItem.h"

class MmsVideoItem : public MmsDataItem {
 public:
  MmsVideoItem() = default;
  MmsVideoItem(const MmsVideoItem&) = default;
  std::unique_ptr<MmsMediaItem> Clone() const override;

 protected:
  const MmsMediaType* SupportedTypes() const override;
};
