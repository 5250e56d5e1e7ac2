// Resource ids of the form server.
#pragma once

// The application's name; the class icon has the same id, the small icon the next.
#define IDS_APPLICATION_NAME 100
#define IDI_APPLICATION_LARGE 100
#define IDI_APPLICATION_SMALL 101

// Status-bar panes of the SMS composer: each id's string is the pane's first text.
#define ID_INDICATOR_CHARACTERS 101
#define ID_INDICATOR_TOTAL_LABEL 102
#define ID_INDICATOR_BALANCE 103
#define ID_INDICATOR_CHARACTERS_LABEL 104
#define ID_INDICATOR_TOTAL 105
#define ID_INDICATOR_BALANCE_LABEL 106

// Error texts of the form's last-error record: 8000 + the index of the result.
#define IDS_ERROR_FIRST 8000
#define IDS_ERROR_SUCCEEDED 8000
#define IDS_ERROR_RPC 8001
#define IDS_ERROR_SYSTEM 8002
#define IDS_ERROR_UNKNOWN 8003

// Frames: the SMS frame and the MMS frame (icon, and for the MMS frame the toolbar too).
#define IDR_SMS_FRAME 129
#define IDR_MMS_FRAME 133

// Image strips and toolbars of the composer frame.
#define IDB_CONTACTS 130
#define IDR_TOOLBAR_MMS_COMPOSE 133
#define IDR_TOOLBAR_SMS_COMPOSE 134
#define IDR_TOOLBAR_RECEIVED 135
#define IDR_TOOLBAR_READ 136
#define IDB_LOGO 3021
#define IDB_VIDEO_PREVIEW 286

// Icons of the information window, by kind.
#define IDI_KIND_INFORMATION 2001
#define IDI_KIND_QUESTION 2002
#define IDI_KIND_STOP 2003
#define IDI_KIND_WARNING 2004

// Dialog icons.
#define IDI_DELIVERY_OPTIONS 3005
#define IDI_PAGE_DURATION 265
#define IDI_MMS_OPTIONS 3040
#define IDI_IMAGE_COMPRESSION 3041
#define IDI_IMAGE_DIMENSION 3042

// Toolbar buttons' icons.
#define IDI_BUTTON_SEND 3043
#define IDI_BUTTON_SMS_OPTIONS 3049
#define IDI_BUTTON_ADDRESS_BOOK 3029
#define IDI_BUTTON_CHECK_NAMES 3037
#define IDI_BUTTON_OPTIONS 3019
#define IDI_BUTTON_MMS_OPTIONS 3032
#define IDI_BUTTON_FORWARD 3033
#define IDI_BUTTON_STATUS 3034
#define IDI_BUTTON_REPLY 3035
#define IDI_BUTTON_DELETE 3036

// Buttons of the MMS composer's slide editor.
#define IDI_IMAGE_OPEN 262
#define IDI_IMAGE_DELETE 258
#define IDI_SOUND_OPEN 263
#define IDI_SOUND_DELETE 257
#define IDI_SOUND_PLAY 277
#define IDI_VIDEO_OPEN 287
#define IDI_VIDEO_DELETE 288
#define IDI_VIDEO_PLAY 290
#define IDI_PAGE_ADD 268
#define IDI_PAGE_DELETE 269
#define IDI_OVERSIZED_WARNING 293
