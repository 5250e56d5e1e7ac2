// Resource ids of the composer controls' test program.
#pragma once

#define IDR_TEST_ALPHA 201
#define IDR_TEST_SILVER 202
#define IDR_TEST_SMS 203
#define IDR_TEST_MISSING 204

#define ID_TEST_ONE 40001
#define ID_TEST_TWO 40002
#define ID_TEST_THREE 40003
#define ID_TEST_SEND 40010
#define ID_TEST_OPTIONS 40011
#define ID_TEST_BOOK 40012
#define ID_TEST_CHECK 40013
#define ID_TEST_SCHEDULE 40014
