// Ids of the script child's resources.
#pragma once

// Gives the menu, dialogs, controls and commands distinct numbers, so that the low word of a
// WM_COMMAND names one item without doubt.
#define IDR_CHILD_MENU 100
#define ID_SAY_HELLO 101
#define IDD_CHILD 200
#define IDC_NAME 201
#define IDC_LATE 202
#define IDC_COLOURS 203
#define IDC_KIND 204
#define IDC_ASK 205
#define IDC_CHOOSE 206
#define IDC_BROWSE 207
#define IDC_MORE 208
#define IDC_ANSWER 209
#define IDC_HIDDEN 210
#define IDD_SECOND 300
#define IDC_NOTE 301
#define ID_POPUP_FIRST 401
#define ID_POPUP_SECOND 402
#define IDD_PAGE 500
#define IDC_LEVEL 501
#define IDC_CUSTOM 502
