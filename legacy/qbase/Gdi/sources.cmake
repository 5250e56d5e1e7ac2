list(APPEND QBASE_SOURCES Gdi/QFont.cpp Gdi/QGDIObject.cpp)
list(APPEND QBASE_DEPS kr_gdi)
list(APPEND QBASE_TEST_SOURCES Gdi/tests/QFont_test.cpp)
