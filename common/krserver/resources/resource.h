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
