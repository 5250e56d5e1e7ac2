// OLE beside a thread's apartment: OleInitialize gives the calling thread an apartment and, while
// its count stays above zero, the services that need it (drag and drop, the clipboard as a data
// object). The last OleUninitialize of a thread runs the ending hooks on that thread first, so
// what the services hold for the thread (its drop targets) is let go before the apartment ends.
#pragma once

#include <functional>

namespace platform::com {

// True between a successful OleInitialize and its last OleUninitialize on the calling thread.
bool OleInitializedOnThisThread();

// A hook for every thread's OLE ending; it runs on the ending thread. Hooks stay for the process.
void AddOleEndingHook(std::function<void()> hook);

namespace detail {
void OleStarted();  // after a successful OleInitialize
void OleEnding();   // at OleUninitialize, before the apartment goes
}  // namespace detail

}  // namespace platform::com
