// The utility library's text type, which the form server's foundation, the country-code library
// and the installer include from here.
#pragma once

#include "legacy/qbase/Utility/QString.h"
