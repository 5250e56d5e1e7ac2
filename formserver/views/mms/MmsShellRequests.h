// Where playing a sound or clip meets the shell. The shell's "open" of a file and its Open With
// request go through one handler; until a desktop shell takes it over, the default handler
// records each request, starts nothing and answers "no association" (31), as the shell does
// without a desktop session. Tests read the record.
#pragma once

#include <functional>
#include <string>
#include <vector>

#define SE_ERR_ASSOCINCOMPLETE 27
#define SE_ERR_NOASSOC 31

struct MmsShellRequest {
  std::string verb;  // "open"
  std::string file;  // the file or program
  std::string parameters;
  std::string directory;
};

// Answers as ShellExecute does: above 32 for success, else an SE_ERR_ code.
using MmsShellHandler = std::function<int(const MmsShellRequest&)>;

// Replaces the handler (an empty one brings the recording default back).
void SetMmsShellHandler(MmsShellHandler handler);
int MmsShellExecute(const MmsShellRequest& request);
// The requests the default handler recorded, oldest first, and a way to forget them.
std::vector<MmsShellRequest> RecordedMmsShellRequests();
void ClearMmsShellRequests();
