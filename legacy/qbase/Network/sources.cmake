list(APPEND QBASE_SOURCES Network/QInternet.cpp)
list(APPEND QBASE_DEPS kr_net)
list(APPEND QBASE_TEST_SOURCES Network/tests/QInternet_test.cpp)
list(APPEND QBASE_TEST_DEPS kr_test_httpserver)
