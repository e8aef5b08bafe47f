# Precompiled headers: the headers nearly every file of a kind of target includes, parsed once per
# build tree instead of once per file.
#
# GCC takes a precompiled header only from a compilation with the same code-generation flags
# (position-independent code above all) and the same macros, so there is one set per kind of
# target. Each set is built by a small target of its own (kd_pch_<kind>), which the targets of that
# kind reuse: reusing it from a real library would make every user wait for that whole library.
#
#   kit           Qt-free libraries and tools
#   qt_core       libraries on Qt Core (position-independent, as Qt demands)
#   qt_widgets    libraries on Qt Widgets
#   test          Qt-free test programs and their fixtures
#   qt_core_test  test programs on Qt Core
#   qt_widgets_test  test programs on Qt Widgets
#
# The headers are named in angle brackets only: the generated header then reads the same in every
# checkout, and so ccache serves one checkout's precompiled header and objects to another.
option(KD_PRECOMPILED_HEADERS
       "Precompile the headers nearly every file includes (OFF checks that files include what they use)"
       ON)

if(KD_PRECOMPILED_HEADERS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Lets ccache's preprocessor mode hash the precompiled header instead of failing on it.
  add_compile_options(-fpch-preprocess)
endif()

set(_kd_pch_std
  <algorithm> <array> <chrono> <cstddef> <cstdint> <exception> <filesystem> <functional> <map>
  <memory> <mutex> <optional> <set> <stdexcept> <string> <string_view> <system_error> <utility>
  <vector>)
set(_kd_pch_json <nlohmann/json.hpp> <kit/json.hpp>)
set(_kd_pch_gtest <gtest/gtest.h> <gmock/gmock.h>)
set(_kd_pch_widgets
  <QString> <QStringList> <QObject> <QPointer> <QTimer> <QColor> <QPixmap> <QPainter> <QWidget>
  <QFrame> <QDialog> <QLabel> <QPushButton> <QLineEdit> <QPlainTextEdit> <QComboBox> <QCheckBox>
  <QScrollArea> <QVBoxLayout> <QHBoxLayout> <QFormLayout>)

set(_kd_pch_headers_kit ${_kd_pch_std} ${_kd_pch_json})
set(_kd_pch_headers_qt_core ${_kd_pch_std} ${_kd_pch_json})
set(_kd_pch_headers_qt_widgets ${_kd_pch_std} ${_kd_pch_json} ${_kd_pch_widgets})
set(_kd_pch_headers_test ${_kd_pch_std} ${_kd_pch_json} ${_kd_pch_gtest})
set(_kd_pch_headers_qt_core_test ${_kd_pch_std} ${_kd_pch_json} ${_kd_pch_gtest})
# Not <QTest>: it reads which other Qt modules a program links, and those differ between the test
# programs.
set(_kd_pch_headers_qt_widgets_test
  ${_kd_pch_std} ${_kd_pch_json} ${_kd_pch_gtest} ${_kd_pch_widgets} <QApplication> <QSignalSpy>)

# Builds the set's own target with the flags of its kind.
function(_kd_pch_owner kind)
  set(owner kd_pch_${kind})
  set(dir "${PROJECT_BINARY_DIR}/kd_pch")
  if(kind MATCHES "test$")
    # Test programs are executables: position-independent executables under Qt.
    file(CONFIGURE OUTPUT "${dir}/${kind}.cpp" CONTENT "int main() { return 0; }\n")
    add_executable(${owner} "${dir}/${kind}.cpp")
  else()
    file(CONFIGURE OUTPUT "${dir}/${kind}.cpp" CONTENT "// The precompiled headers of ${kind}.\n")
    add_library(${owner} OBJECT "${dir}/${kind}.cpp")
  endif()
  target_include_directories(${owner} PRIVATE "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${owner} PRIVATE nlohmann_json::nlohmann_json)
  if(kind MATCHES "test")
    target_link_libraries(${owner} PRIVATE GTest::gmock GTest::gtest)
  endif()
  if(kind MATCHES "^qt_core")
    target_link_libraries(${owner} PRIVATE Qt6::Core)
  elseif(kind MATCHES "^qt_widgets")
    target_link_libraries(${owner} PRIVATE Qt6::Widgets)
  endif()
  if(kind STREQUAL "qt_widgets_test")
    target_link_libraries(${owner} PRIVATE Qt6::Test)
  endif()
  if(kind MATCHES "^qt_")
    # As every Qt target of this tree has it (kd_core and kd_discord hand it on).
    target_compile_definitions(${owner} PRIVATE QT_NO_KEYWORDS)
  endif()
  kd_apply_options(${owner})
  kd_kind_options(${owner} ${kind})
  target_precompile_headers(${owner} PRIVATE ${_kd_pch_headers_${kind}})
endfunction()

# kd_precompile_headers(<target> <kind>): the target's files start from the precompiled headers of
# its kind (kd_apply_options calls it for a target given a KIND).
function(kd_precompile_headers target kind)
  if(NOT KD_PRECOMPILED_HEADERS)
    return()
  endif()
  if(NOT DEFINED _kd_pch_headers_${kind})
    message(FATAL_ERROR "kd_precompile_headers: unbekannte Art ${kind}")
  endif()
  if(NOT TARGET kd_pch_${kind})
    _kd_pch_owner(${kind})
  endif()
  target_precompile_headers(${target} REUSE_FROM kd_pch_${kind})
endfunction()
