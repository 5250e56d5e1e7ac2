// Calls from the form object to the engine's application object.
#pragma once

#include "platform/com/oleauto.h"

// One method of the engine by name with the envelope text and a second argument, as the
// engine's methods take them (second, envelope); the engine's answer.
HRESULT FsCallEngine(IDispatch* application, const char16_t* method, BSTR envelope,
                     const VARIANTARG& second);
