list(APPEND QBASE_SOURCES Gdi/QBitmap.cpp Gdi/QClientDC.cpp Gdi/QDC.cpp Gdi/QFileVersion.cpp Gdi/QFont.cpp
     Gdi/QGDIObject.cpp Gdi/QMemDC.cpp Gdi/QPaintDC.cpp)
list(APPEND QBASE_DEPS kr_gdi kr_module)
list(APPEND QBASE_TEST_SOURCES Gdi/tests/QFont_test.cpp Gdi/tests/QDC_test.cpp)
list(APPEND QBASE_TEST_DEPS kr_gdi_window)
