// The engine notes here each request it is about to queue with the client core (sends,
// scheduling, changes, deletes and status lists), naming the export. Nothing listens in the
// product; a test installs an observer to see which thread makes each request and how often.
//
// Threads: any; the observer is called on the calling thread.
#pragma once

#include <functional>

namespace KrExportCalls {

using Observer = std::function<void(const char* exportName)>;

// Installs the observer; an empty one removes it.
void SetObserver(Observer observer);
// Called right before the export.
void Note(const char* exportName);

}  // namespace KrExportCalls
