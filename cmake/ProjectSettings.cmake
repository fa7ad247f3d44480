# Language level, warnings and Qt's safety switches shared by every target.
add_library(vostrel_settings INTERFACE)
target_compile_features(vostrel_settings INTERFACE cxx_std_20)
target_compile_definitions(vostrel_settings INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_CONTEXTLESS_CONNECT
  QT_USE_QSTRINGBUILDER
  QT_NO_KEYWORDS)
if(MSVC)
  target_compile_options(vostrel_settings INTERFACE /W4 /utf-8 $<$<BOOL:${VOSTREL_WARNINGS_AS_ERRORS}>:/WX>)
else()
  target_compile_options(vostrel_settings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    $<$<BOOL:${VOSTREL_WARNINGS_AS_ERRORS}>:-Werror>)
endif()
