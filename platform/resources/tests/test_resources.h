// Ids of the resource tables the resource tests link.
#pragma once

#define IDS_NAME 100
#define IDS_TEN 101
#define IDS_ACCENTS 102
#define IDS_LAST_OF_BLOCK 111
#define IDS_EMPTY 113
#define IDS_LIBRARY 200

#define IDD_SAMPLE 300
#define IDC_NAME_EDIT 1001
#define IDC_OK_BUTTON 1
#define IDR_MAIN 400
#define ID_FILE_OPEN 40001
#define ID_FILE_EXIT 40002
#define ID_HELP_ABOUT 40003
#define IDI_SAMPLE 500
#define IDB_SAMPLE 501
#define IDC_SAMPLE_HAND 502
