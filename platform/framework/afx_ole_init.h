// The start-up calls a program makes before it builds windows: OLE on the calling thread (drop
// targets and the OLE clipboard need it), the control container and Rich Edit 2.0. Each call
// belongs to the thread that owns the program's windows.
#pragma once

#include "platform/base/types.h"

// OleInitialize on the calling thread; TRUE when it succeeded (S_OK or S_FALSE). A successful
// call is balanced by OleUninitialize when the module's OLE use ends (AfxOleTerm).
BOOL AfxOleInit();
// Balances AfxOleInit on the calling thread; nothing when it did not succeed there.
void AfxOleTerm();
// Whether AfxOleInit succeeded on the calling thread and was not yet balanced.
BOOL AfxOleIsInitialized();
// Records that the program may contain controls; no control is ever contained. Always succeeds.
void AfxEnableControlContainer();
BOOL AfxControlContainerEnabled();
// Makes the class "RichEdit20A" available to dialogs and windows; TRUE when it is.
BOOL AfxInitRichEdit2();
