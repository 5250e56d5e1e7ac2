// Small text and folder helpers shared by the engine and the form server.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace Utils {

// The field at a zero-based index of a separated text: 1 and the field (empty between two
// separators); 0 with an empty field when the text has fewer fields; 0 and the field untouched
// for a null text.
int GetField(std::string& field, LPCSTR text, UINT index, char separator);

}  // namespace Utils

// Creates the missing folders of a path, each folder that ends before a '/' (so the last folder
// is made only when the path ends with '/'). New folders are private to the user (0700); nothing
// happens when the path exists. Never fails towards the caller.
void CreateDirectoryPath(const std::string& path);
