// Resource ids of the recipient field's test program: the SMS composer's accelerator table and
// the application's, as the composer frame and the form server's loop use them.
#pragma once

#define IDR_TEST_SMS_FRAME 129
#define IDR_TEST_APP_KEYS 140

#define ID_TEST_CLOSE 301
#define ID_TEST_COPY 57634
#define ID_TEST_CUT 57635
#define ID_TEST_PASTE 57637
#define ID_TEST_UNDO 57643
#define ID_TEST_NEW 10014
#define ID_TEST_OPEN 57601
#define ID_TEST_PREVIOUS 32943
#define ID_TEST_NEXT 32942
#define ID_TEST_SEND 10013
