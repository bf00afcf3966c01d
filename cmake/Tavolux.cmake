# Helpers shared by every folder: one call makes a library of all sources in a folder,
# one call makes a test suite of all test files in a folder. Folders own their file lists,
# so adding a source never touches another folder's build file.

# tavolux_library(NAME <target> [SHARED] DIRS <dir>... LIBS <lib>... [EXCLUDE <file name>...])
function(tavolux_library)
  cmake_parse_arguments(T "SHARED" "NAME" "DIRS;LIBS;EXCLUDE" ${ARGN})
  set(sources)
  foreach(dir IN LISTS T_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.h")
    list(APPEND sources ${found})
  endforeach()
  foreach(name IN LISTS T_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/${name}$")
  endforeach()
  if(NOT sources)
    # A folder that has no code yet still gives its target, so that dependents link.
    set(stub "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_empty.cpp")
    file(WRITE "${stub}" "// ${T_NAME} has no sources yet\n")
    set(sources "${stub}")
  endif()
  if(T_SHARED)
    add_library(${T_NAME} SHARED ${sources})
  else()
    add_library(${T_NAME} STATIC ${sources})
  endif()
  target_include_directories(${T_NAME} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${T_NAME} PUBLIC ${T_LIBS})
  set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON)
  tavolux_precompile_headers(${T_NAME})
  if(T_SHARED)
    # Installed beside each other in lib/tavolux, and found there wherever the tree is unpacked.
    set_target_properties(${T_NAME} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${T_NAME} LIBRARY DESTINATION ${TAVOLUX_INSTALL_LIBDIR})
  endif()
endfunction()

# Precompiled headers: much of a cold build's time goes to parsing the same Qt, GoogleTest and
# standard headers in every source. A target's sources include a header made once from the lists
# below, as far as the libraries the target links reach. GCC takes a precompiled header only
# where the definitions and options it was made with are the source's, so each such set has one
# holder target that makes it, and every target with that set reuses the holder's: each build
# folder makes a few dozen, not one per target. A precompiled header would hide an include a
# source forgets: the fuzz build (clang) makes none and compiles every source of src/ as
# written, and the ThreadSanitizer build compiles its test programs without one.
set(TAVOLUX_PCH_STD <algorithm> <atomic> <chrono> <cmath> <cstdint> <cstring> <functional> <map> <memory>
  <mutex> <optional> <string> <thread> <utility> <vector>)
set(TAVOLUX_PCH_CORE <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo>
  <QHash> <QList> <QObject> <QPointer> <QSet> <QString> <QStringList> <QTimer> <QUrl> <QVariant> <QVariantMap>)
set(TAVOLUX_PCH_GUI <QColor> <QFont> <QGuiApplication> <QImage> <QMouseEvent> <QPainter> <QPointF> <QRectF>
  <QSizeF> <QTransform>)
set(TAVOLUX_PCH_WIDGETS <QApplication> <QCheckBox> <QComboBox> <QDialog> <QHBoxLayout> <QLabel> <QLineEdit>
  <QMenu> <QPushButton> <QVBoxLayout> <QWidget>)
set(TAVOLUX_PCH_TESTLIB <QTest> <QTemporaryDir>)
set(TAVOLUX_PCH_GTEST <gtest/gtest.h>)

# _tavolux_pch_libraries(<target> <out>): the outside libraries (Qt's, pkg-config's, GoogleTest)
# whose definitions and options the target's sources see: those it links, directly or through
# the tree's libraries; sorted.
function(_tavolux_pch_libraries target out)
  get_target_property(queue ${target} LINK_LIBRARIES)
  set(seen)
  set(found)
  while(queue)
    list(POP_FRONT queue item)
    # A static library's private links reach its dependents' link only, not their sources.
    if(item MATCHES "^(\\$<LINK_ONLY:|::@)" OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${item}")
    if(NOT TARGET "${item}")
      continue()
    endif()
    get_target_property(imported ${item} IMPORTED)
    if(imported)
      list(APPEND found "${item}")
    else()
      get_target_property(more ${item} INTERFACE_LINK_LIBRARIES)
      if(more)
        list(APPEND queue ${more})
      endif()
    endif()
  endwhile()
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# tavolux_precompile_headers(<target>): the target's sources include the precompiled header of
# the outside libraries it links (see above), made by that set's holder. Settled at the end of
# the target's folder, when its links are known.
function(tavolux_precompile_headers target)
  if(NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
    # (The deferred call's arguments are expanded when it runs: the name goes in as it is now.)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _tavolux_precompile_headers_now [[${target}]])")
  endif()
endfunction()

function(_tavolux_precompile_headers_now target)
  _tavolux_pch_libraries(${target} libs)
  if(NOT "Qt6::Core" IN_LIST libs)
    return()
  endif()
  # The header lists the libraries call for, and what decides whether GCC takes a precompiled
  # header: the libraries' definitions and options, and whether the code is a program's (-fPIE)
  # or a library's (-fPIC); include folders do not. One holder for each, numbered in the order
  # they are met; it links the first target's outside libraries, and so compiles with the same
  # definitions and options (pkg-config's are found GLOBAL, so that every folder sees them).
  set(headers ${TAVOLUX_PCH_STD} ${TAVOLUX_PCH_CORE})
  foreach(pair IN ITEMS Qt6::Gui=GUI Qt6::Widgets=WIDGETS Qt6::Test=TESTLIB GTest::gtest=GTEST)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 lib)
    list(GET pair 1 set)
    if(lib IN_LIST libs)
      list(APPEND headers ${TAVOLUX_PCH_${set}})
    endif()
  endforeach()
  get_target_property(type ${target} TYPE)
  set(program OFF)
  if(type STREQUAL "EXECUTABLE")
    set(program ON)
  endif()
  set(flags)
  foreach(lib IN LISTS libs)
    foreach(property IN ITEMS INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS)
      get_target_property(values ${lib} ${property})
      if(values)
        list(APPEND flags ${values})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES flags)
  list(SORT flags)
  string(SHA1 key "${program}|${headers}|${flags}")
  get_property(holder GLOBAL PROPERTY TAVOLUX_PCH_${key})
  if(NOT holder)
    get_property(count GLOBAL PROPERTY TAVOLUX_PCH_COUNT)
    if(NOT count)
      set(count 0)
    endif()
    math(EXPR count "${count} + 1")
    set_property(GLOBAL PROPERTY TAVOLUX_PCH_COUNT ${count})
    set(holder tavolux_pch_${count})
    set_property(GLOBAL PROPERTY TAVOLUX_PCH_${key} ${holder})
    set(source "${PROJECT_BINARY_DIR}/pch/${holder}.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "// makes the precompiled header its target names\n")
    add_library(${holder} OBJECT "${source}")
    target_link_libraries(${holder} PRIVATE ${libs})
    target_precompile_headers(${holder} PRIVATE ${headers})
    if(program)
      set_target_properties(${holder} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
      target_compile_options(${holder} PRIVATE -fPIE)
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${holder})
  # GLib's headers name members "signals", which Qt's headers define as a keyword: a source that
  # includes them does so before Qt's, and so without the precompiled header.
  get_target_property(sources ${target} SOURCES)
  foreach(src IN LISTS sources)
    if(src MATCHES "\\.cpp$" AND EXISTS "${src}")
      file(STRINGS "${src}" glib REGEX "^#include <(glib|gio|libsecret)")
      if(glib)
        set_source_files_properties("${src}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endif()
  endforeach()
endfunction()

# tavolux_program(<target>): installs a program into bin, finding the libraries of the tree
# relative to itself.
function(tavolux_program target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/../${TAVOLUX_INSTALL_LIBDIR}")
  install(TARGETS ${target} RUNTIME DESTINATION bin)
endfunction()

# _tavolux_tsan_suites_in(<sources> <out>): the suites of the ThreadSanitizer list that the
# sources define; each one found is also noted for tavolux_check_tsan_suites.
function(_tavolux_tsan_suites_in sources out)
  file(STRINGS "${PROJECT_SOURCE_DIR}/tests/support/tsan.supp" lines REGEX "^# suites:")
  string(REGEX REPLACE "# suites:" " " names "${lines}")
  string(REGEX REPLACE "[ ;]+" ";" names "${names}")
  list(FILTER names EXCLUDE REGEX "^$")
  list(JOIN names "|" alternatives)
  set(found)
  foreach(src IN LISTS sources)
    file(STRINGS "${src}" hits REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST)\\((${alternatives}),")
    foreach(hit IN LISTS hits)
      string(REGEX REPLACE "^[ \t]*[A-Z_]+\\(([A-Za-z0-9_]+),.*" "\\1" name "${hit}")
      list(APPEND found "${name}")
    endforeach()
  endforeach()
  if(found)
    set_property(GLOBAL APPEND PROPERTY TAVOLUX_TSAN_SUITES_FOUND ${found})
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# tavolux_check_tsan_suites(): in the ThreadSanitizer build, fails the configuration when a suite
# of the list is defined by no test program, so that a renamed or moved suite is not silently
# left out of the run.
function(tavolux_check_tsan_suites)
  if(NOT TAVOLUX_TSAN)
    return()
  endif()
  file(STRINGS "${PROJECT_SOURCE_DIR}/tests/support/tsan.supp" lines REGEX "^# suites:")
  string(REGEX REPLACE "# suites:" " " names "${lines}")
  string(REGEX REPLACE "[ ;]+" ";" names "${names}")
  list(FILTER names EXCLUDE REGEX "^$")
  get_property(found GLOBAL PROPERTY TAVOLUX_TSAN_SUITES_FOUND)
  foreach(name IN LISTS names)
    if(NOT name IN_LIST found)
      message(FATAL_ERROR "tests/support/tsan.supp lists the suite ${name}, which no test program defines")
    endif()
  endforeach()
endfunction()

# tavolux_test_suite(NAME <suite> DIRS <dir>... LIBS <lib>... [GUI] [XSERVER] [RESOURCE_LOCK <name>...])
# GUI suites get a QApplication on the offscreen platform; XSERVER suites run on the
# X server that scripts/test starts (DISPLAY is inherited). RESOURCE_LOCK names shared
# resources (e.g. "pulseaudio": the sound server's defaults and modules) that the suite's
# tests change, so that CTest runs no two of them at once; "pulseaudio-editor" is a second
# sound server, for suites that need one but not the first one's devices and routing.
function(tavolux_test_suite)
  cmake_parse_arguments(T "GUI;XSERVER" "NAME" "DIRS;LIBS;RESOURCE_LOCK" ${ARGN})
  set(sources)
  foreach(dir IN LISTS T_DIRS)
    file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()  # no tests in this folder yet
  endif()
  set(target test_${T_NAME})
  add_executable(${target} ${sources} "${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp")
  if(TAVOLUX_TSAN)
    # The ThreadSanitizer build runs only the suites tests/support/tsan.supp lists: a program
    # that holds none of them is left out of the build (the target stays, for the options other
    # files give it) and registers no tests.
    _tavolux_tsan_suites_in("${sources}" held)
    if(NOT held)
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
      return()
    endif()
  endif()
  target_link_libraries(${target} PRIVATE ${T_LIBS} tavolux_test_support GTest::gtest GTest::gmock)
  if(T_GUI OR T_XSERVER)
    target_compile_definitions(${target} PRIVATE TAVOLUX_TEST_GUI=1)
    target_link_libraries(${target} PRIVATE Qt6::Widgets Qt6::Test)
  endif()
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  if(NOT TAVOLUX_TSAN)
    tavolux_precompile_headers(${target})
  endif()
  if(NOT T_XSERVER)
    # Suites that need no X server draw on the offscreen platform (set by the test main, since a
    # list-valued ENVIRONMENT does not survive gtest_discover_tests).
    target_compile_definitions(${target} PRIVATE TAVOLUX_TEST_OFFSCREEN=1)
  endif()
  # A hung test fails after ten minutes instead of holding the whole run.
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "TAVOLUX_RESOURCES=${TAVOLUX_RESOURCE_DIR}" TIMEOUT 600)
  if(T_RESOURCE_LOCK)
    # The locks are set on the discovered tests by a file ctest reads after the discovery's own:
    # gtest_discover_tests keeps only the first element of a list-valued property.
    # A lock "pulseaudio-<name>" stands for a sound server of its own: scripts/test starts one
    # of that name beside the shared one, and the test main points PULSE_SERVER at it.
    set(more "")
    foreach(lock IN LISTS T_RESOURCE_LOCK)
      if(lock MATCHES "^pulseaudio-(.+)$")
        set(more " ENVIRONMENT_MODIFICATION \"TAVOLUX_TEST_PULSE=set:${CMAKE_MATCH_1}\"")
      endif()
    endforeach()
    set(locks_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_locks.cmake")
    file(WRITE "${locks_file}"
      "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES RESOURCE_LOCK \"${T_RESOURCE_LOCK}\"${more})\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${locks_file}")
  endif()
endfunction()

# tavolux_path_definitions(<target> NAME=VALUE...): definitions whose values are paths of this
# checkout or build folder. Each goes only to the target's sources that name it, directly or
# through a header beside them, since the compiler cache keys on the whole command line: every
# other source then compiles with the same command in any checkout, and a fresh clone hits the
# cache (scripts/build takes paths relative to the checkout).
function(tavolux_path_definitions target)
  get_target_property(sources ${target} SOURCES)
  set(folders)
  foreach(src IN LISTS sources)
    get_filename_component(folder "${src}" DIRECTORY)
    list(APPEND folders "${folder}")
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(definition IN LISTS ARGN)
    string(REGEX REPLACE "=.*" "" name "${definition}")
    # The headers beside the sources that name it, by file name.
    set(headers)
    foreach(folder IN LISTS folders)
      file(GLOB found "${folder}/*.h")
      foreach(header IN LISTS found)
        file(STRINGS "${header}" uses REGEX "${name}")
        if(uses)
          get_filename_component(header_name "${header}" NAME)
          list(APPEND headers "${header_name}")
        endif()
      endforeach()
    endforeach()
    set(pattern "${name}")
    foreach(header IN LISTS headers)
      string(REPLACE "." "\\." header "${header}")
      string(APPEND pattern "|#include \"${header}\"")
    endforeach()
    foreach(src IN LISTS sources)
      if(src MATCHES "\\.cpp$" AND EXISTS "${src}")
        file(STRINGS "${src}" uses REGEX "${pattern}")
        if(uses)
          set_property(SOURCE "${src}" APPEND PROPERTY COMPILE_DEFINITIONS "${definition}")
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()
