// Resource ids of the messaging engine.
#pragma once

// Option pages and dialogs: icons shown when the installation's picture file is missing.
#define IDI_REMINDER 203
#define IDI_NOTIFICATIONS 205
#define IDI_GENERAL_ACCOUNT 206
#define IDI_PREPAID_SETTINGS 208
#define IDI_REPLY_SETTINGS 209
#define IDI_IMAGE_SIZE 210
#define IDI_IMAGE_COMPRESSION 211
#define IDI_IMAGE_DIMENSION 212
#define IDI_PAGE_DURATION 213
#define IDI_MESSAGE_FORMAT 214
#define IDI_ALERTS 217
#define IDI_SIGNATURE 224
#define IDI_USAGE_REMINDER 232
#define IDI_PROGRAM 233
#define IDI_TEMPLATE 234
#define IDI_ADDRESS_BOOK 237

// The hand over links of the reminder, welcome and about dialogs.
#define IDC_HAND_CURSOR 228

// Pictures of the about and welcome dialogs.
#define IDB_ABOUT 227
#define IDB_WELCOME 230

// Dialogs of the engine user interface.
#define IDD_EMAIL_VERIFY 207
#define IDD_UPDATE_REMINDER 215
#define IDD_ABOUT 226
#define IDD_FIRST_START 229
#define IDD_USAGE_REMINDER 231

// Reply e-mail verification.
#define IDC_VERIFY_NEW_EMAIL 1170
#define IDC_VERIFY_CONFIRM_EMAIL 1171
#define IDC_VERIFY_NEW_LABEL 1172
#define IDC_VERIFY_CONFIRM_LABEL 1173

// Usage reminder.
#define IDC_REMINDER_DONT_SHOW 1024
#define IDC_REMINDER_REGISTER 1034
#define IDC_REMINDER_ICON 1064

// Update reminder.
#define IDC_UPDATE_DONT_SHOW 1254
#define IDC_UPDATE_MESSAGE 1255

// Option pages.
#define IDD_PROP_GENERAL 106
#define IDD_PROP_DEBUG 110
#define IDD_PROP_ALERTS 111
#define IDD_PROP_ADDRESS_BOOK 1106

// General page.
#define IDC_GENERAL_REMINDER_ICON 1112
#define IDC_GENERAL_NOTIFICATIONS_ICON 1113
#define IDC_GENERAL_REMINDER_LABEL 1091
#define IDC_GENERAL_REMINDER_CHECK 1092
#define IDC_GENERAL_NOTIFICATIONS_LABEL 1021
#define IDC_GENERAL_NUMBER_LABEL 1025
#define IDC_GENERAL_NUMBER 1026

// Alerts page.
#define IDC_ALERTS_ICON 1133
#define IDC_ALERTS_LABEL 1010
#define IDC_ALERTS_ALERT_ME 1025
#define IDC_ALERTS_LIST 220

// Address-book page.
#define IDC_AB_ICON 1114
#define IDC_AB_LABEL 225
#define IDC_AB_VIEWER_LABEL 224
#define IDC_AB_VIEWER 222

// Debug page.
#define IDC_DEBUG_LIST 1110
#define IDC_DEBUG_REFRESH 219
