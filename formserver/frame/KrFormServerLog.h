// The form server's log lines from the form object and its frame: the process's log, nothing
// when no process object is up.
#pragma once

#include <string>

#include "formserver/frame/KrFormServerProcess.h"

inline void FsLog(int level, const char* method, const std::string& text) {
  if (KrFormServerProcess* process = KrFormServerProcess::Current())
    process->Log(level, method, text);
}

// "<text> [<result in hex>]", the form of every failure line of the form object.
std::string FsHr(const std::string& text, long result);
