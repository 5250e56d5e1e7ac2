// Ids of the framework tests' resources (program and library use the same ids on purpose).
#pragma once

#define IDS_WHO 101
#define IDS_GREETING 102
#define IDS_PROGRAM_ONLY 103
#define IDR_TEST_MENU 200
#define ID_FILE_OPEN 201
#define ID_FILE_SAVE 202
#define ID_VIEW_A 203
#define ID_VIEW_B 204
#define ID_NO_HANDLER 205
#define IDD_NUMBERS 300
#define IDC_COUNT 301
#define IDC_NAME 302
#define IDC_LATE 303
#define IDC_FIRST_RADIO 304
#define IDC_SECOND_RADIO 305
#define IDC_THIRD_RADIO 306
#define IDC_KIND 307
#define IDC_WHEN 308
#define IDC_COUNT_LABEL 309
#define IDD_PAGE_GENERAL 400
#define IDD_PAGE_ACCOUNT 401
#define IDD_PAGE_EXTRA 402
#define IDC_THRESHOLD 403
#define IDC_ALERT 404
#define IDC_EXTRA_CHECK 405
