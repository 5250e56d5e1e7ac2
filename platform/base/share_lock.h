// Share modes of open files, enforced across processes. Each open file keeps shared open-file-
// description locks on single bytes far beyond any real file size, one byte per fact ("has read
// access", "denies write" ...). A new opener looks for the facts it conflicts with and then places
// its own, all under an exclusive flock gate, so two openers never both pass. The locks vanish
// with the descriptor, also when a process dies.
#pragma once

#include "platform/base/types.h"

namespace platform {

struct ShareRequest {
  bool read = false;    // wants to read
  bool write = false;   // wants to write
  bool remove = false;  // wants to delete or rename
  bool share_read = true;
  bool share_write = true;
  bool share_remove = true;
};

// Checks the request against the marks of every other open descriptor of the file and, when it
// fits, places its own marks on lock_fd (a descriptor open for reading). Answers ERROR_SUCCESS,
// ERROR_SHARING_VIOLATION, or the error of a failed lock call.
DWORD AcquireShareMarks(int lock_fd, const ShareRequest& request);
// True when no open descriptor of the file (other than lock_fd's own) refuses deletion.
bool RemoveAllowed(int lock_fd);

}  // namespace platform
