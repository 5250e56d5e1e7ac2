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
