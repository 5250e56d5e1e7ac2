# The check-names dialog of the composer views, and the views' dialog set that shows it.
kr_library(kr_check_names
  SOURCES CCheckNames.cpp
  DEPS kr_trace kr_utils kr_mapiutils kr_branding kr_foundation
       kr_formserver_resources
  PUBLIC_DEPS kr_xlist kr_shared_controls kr_composer_seams kr_recipient kr_framework_ui kr_com
              kr_mapi kr_base)

kr_test(kr_check_names_tests
  SOURCES tests/check_names_test.cpp
  DEPS kr_check_names kr_formserver_resources kr_branding kr_foundation kr_registry
       kr_mapiutils kr_testing_ui kr_gdi kr_controls kr_mapi kr_com kr_window kr_base)
target_compile_definitions(kr_check_names_tests PRIVATE KR_PICTURES_DIR="${KR_PICTURES_DIR}")
