// Test and set-up hooks of the MAPI layer: the default profile, error injection, and what the
// store records for tests (spooler flushes).
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/types.h"

namespace platform::mapi {

// The profile MAPI_USE_DEFAULT (or an empty name) logs on to; "Default" unless set.
void SetDefaultProfile(const std::string& name);
std::string DefaultProfile();
// The database file of a profile.
std::string ProfilePath(const std::string& profile);

// Values larger than this many bytes are refused by SetProps (MAPI_E_NOT_ENOUGH_MEMORY per
// property) and come back from GetProps as PT_ERROR MAPI_E_NOT_ENOUGH_MEMORY; streams take any
// size. Default 16384.
void SetInlineLimit(std::size_t bytes);
std::size_t InlineLimit();
// The next n SaveChanges of messages (any process of this one) answer MAPI_E_OBJECT_CHANGED
// unless FORCE_SAVE is given.
void InjectSaveConflicts(int n);
// While set, GetIDsFromNames with MAPI_CREATE maps no new names (PT_ERROR per name,
// MAPI_W_ERRORS_RETURNED), as a store that refuses named properties.
void SetRefuseNamedProps(bool refuse);
// The next n Commit calls of property streams answer STG_E_WRITEFAULT and drop what was
// written, so the property keeps its old value.
void FailStreamCommits(int n);
// MAPIAllocateBuffer/More fail with MAPI_E_NOT_ENOUGH_MEMORY for sizes above this (0: never).
void SetAllocationLimit(std::size_t bytes);
// FlushQueues calls seen by this process and the flags of the last one.
int FlushCount();
ULONG LastFlushFlags();
// The next MAPIInitialize of this process answers `result` (a failure) and initialises nothing.
void FailNextMapiInitialize(HRESULT result);
// Successful MAPIInitialize calls and MAPIUninitialize calls of this process so far.
int MapiInitializeCount();
int MapiUninitializeCount();
// Sets every hook back to its default.
void ResetHooks();

}  // namespace platform::mapi
