# Libraries of the source folders, in layers.
#
# Each folder of the layout gives up to two static libraries, made from the
# sources that are there (a folder without sources gives none):
#   <folder>_core  from <folder>/core/*.cpp  - protocol and logic, Qt-free
#   <folder>_ui    from <folder>/*.cpp       - Qt widgets and dialogs
# `platform` (Qt-free, platform/*.cpp; its bridge seam links libftdi1) and
# `pellam` (the device kit, Pellam/**/*.cpp, Qt-free) are the lowest layers.
#
# The layers, lowest first (docs/ARCHITECTURE.md):
#   platform  Pellam  widgets  exchange  urc  commands  terminal  messaging  tools  app
# A <folder>_core links the core libraries below it and nothing else; a
# <folder>_ui links its own core and the libraries below it. A use that goes
# up does not link; scripts/check_layers.pl (run by ./test.sh) finds the
# include that reaches up. Includes name the folder from the top of the tree,
# which is on the include path (CMakeLists.txt).
# `quva_all` is an interface library that pulls in all of them (tests use it).
# The libFuzzer build (QUVA_FUZZ) makes only the Qt-free libraries.

set(QUVA_FOLDERS widgets exchange urc commands terminal messaging tools app)

# quva_unity(TARGET): compile TARGET in unity batches when QUVA_UNITY is on
# (CMakeLists.txt says why and which targets).
function(quva_unity target)
  if(QUVA_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                          UNITY_BUILD_BATCH_SIZE ${QUVA_UNITY_BATCH})
  endif()
endfunction()

file(GLOB PLATFORM_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/platform/*.cpp)
add_library(platform STATIC ${PLATFORM_SOURCES})
target_link_libraries(platform PUBLIC Threads::Threads PkgConfig::SODIUM PkgConfig::UDEV PkgConfig::FTDI)
quva_unity(platform)
# The kernel's termios2 (asm/termbits.h) clashes with the C library's
# termios.h: that source is compiled on its own.
set_source_files_properties(${PROJECT_SOURCE_DIR}/platform/TtySpeed2.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

file(GLOB_RECURSE PELLAM_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Pellam/*.cpp)
if(PELLAM_SOURCES)
  add_library(pellam STATIC ${PELLAM_SOURCES})
  target_link_libraries(pellam PUBLIC platform PkgConfig::FTDI)
  quva_unity(pellam)
  set(QUVA_BASE_LIBS platform pellam)
else()
  set(QUVA_BASE_LIBS platform)
endif()

# Walking the layers upwards: each library links what was made before it.
set(QUVA_CORE_LIBS)
set(QUVA_UI_LIBS)
foreach(dir ${QUVA_FOLDERS})
  file(GLOB core_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/core/*.cpp)
  set(own_core)
  if(core_sources)
    add_library(${dir}_core STATIC ${core_sources})
    target_link_libraries(${dir}_core PUBLIC ${QUVA_BASE_LIBS} ${QUVA_CORE_LIBS})
    quva_unity(${dir}_core)
    set(own_core ${dir}_core)
  endif()
  file(GLOB ui_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
  list(FILTER ui_sources EXCLUDE REGEX "/app/main\\.cpp$")
  if(ui_sources AND NOT QUVA_FUZZ)
    file(GLOB ui_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.h)
    add_library(${dir}_ui STATIC ${ui_sources} ${ui_headers})
    target_link_libraries(${dir}_ui PUBLIC ${own_core} ${QUVA_BASE_LIBS} ${QUVA_CORE_LIBS} ${QUVA_UI_LIBS}
                          Qt6::Widgets)
    # moc reads only headers: it need not wait for the libraries below.
    set_target_properties(${dir}_ui PROPERTIES AUTOGEN_ORIGIN_DEPENDS OFF)
    quva_unity(${dir}_ui)
    list(APPEND QUVA_UI_LIBS ${dir}_ui)
  endif()
  if(own_core)
    list(APPEND QUVA_CORE_LIBS ${own_core})
  endif()
endforeach()

if(QUVA_FUZZ)
  return()
endif()

# Our own artwork, compiled in when present.
set(QUVA_RESOURCES)
if(EXISTS ${PROJECT_SOURCE_DIR}/res/res.qrc)
  qt_add_resources(QUVA_RESOURCES ${PROJECT_SOURCE_DIR}/res/res.qrc)
endif()

add_library(quva_all INTERFACE)
target_link_libraries(quva_all INTERFACE ${QUVA_BASE_LIBS} ${QUVA_CORE_LIBS} ${QUVA_UI_LIBS})

add_executable(quva ${PROJECT_SOURCE_DIR}/app/main.cpp ${QUVA_RESOURCES})
set_target_properties(quva PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/app)
target_link_libraries(quva PRIVATE quva_all)

# quva_test(NAME DIR [extra libs...]): one GoogleTest program from DIR/*.cpp,
# linked with everything (and the fake module when it exists), run headless.
if(QUVA_TESTS)
  add_library(quva_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
  target_link_libraries(quva_test_main PUBLIC Qt6::Widgets GTest::gtest)
endif()

function(quva_test name dir)
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_executable(${name} ${sources})
  target_compile_definitions(${name} PRIVATE QUVA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(${name} PRIVATE quva_all quva_test_main GTest::gtest GTest::gmock ${ARGN})
  quva_unity(${name})
  if(QUVA_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # A test's fixture sits in an anonymous namespace and its TEST_F classes
    # outside it. GCC warns of such a base (-Wsubobject-linkage) unless the
    # class is defined in the file being compiled, which a source of a batch
    # no longer is; a per-file build and the other targets keep the warning.
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  if(TARGET fakemodule AND NOT name STREQUAL "test_fakemodule_self")
    target_link_libraries(${name} PRIVATE fakemodule)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${name})
endfunction()
