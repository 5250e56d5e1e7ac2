// Small helpers the MMS view's files share.
#pragma once

#include <string>

#include "common/shared/trace/WriteTrace.h"

#define MMS_TRACE(method, ...) KR_TRACE(4, method, __VA_ARGS__)

namespace mmsform {

std::string Lower(std::string text);
std::string Upper(std::string text);
// The path's extension (lower case, without the dot) and its file name without extension.
void SplitFileName(const std::string& path, std::string& extension, std::string& name);

}  // namespace mmsform
