list(APPEND QBASE_SOURCES File/QFile.cpp File/QLog.cpp File/QMemBuf.cpp)
list(APPEND QBASE_DEPS kr_window)
list(APPEND QBASE_TEST_SOURCES File/tests/QFile_test.cpp File/tests/QLog_test.cpp)
