// Resource ids of the number-selection dialog, shared by the address-book component and the form
// server.
#pragma once

#define IDD_SELECT_NUMBERS 202
#define IDC_SELECT_NUMBERS_LABEL 203
#define IDC_SELECT_NUMBERS_LIST 1008
