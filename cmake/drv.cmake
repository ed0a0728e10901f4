# Build helpers shared by every folder.

# Everything a job installs lands in one driver folder, as Windows would lay a
# printer driver package out; the platform library stands apart, like the system's.
set(DRV_DRIVER_DIR ${CMAKE_BINARY_DIR}/driver)
set(DRV_LIB_DIR ${CMAKE_BINARY_DIR}/lib)
file(MAKE_DIRECTORY ${DRV_DRIVER_DIR} ${DRV_LIB_DIR})

# The installed fonts every test sees (the platform's fonts.folder setting):
# Debian's DejaVu and Liberation files and the URW symbol face that stands in
# for Symbol linked into one folder, so that what a test draws does not move
# with the machine's other fonts.
set(DRV_TEST_FONTS ${CMAKE_BINARY_DIR}/test-fonts)
file(REMOVE_RECURSE ${DRV_TEST_FONTS})
file(MAKE_DIRECTORY ${DRV_TEST_FONTS})
file(GLOB _drv_test_fonts /usr/share/fonts/truetype/dejavu/*.ttf
  /usr/share/fonts/truetype/liberation/*.ttf)
if(NOT _drv_test_fonts)
  message(WARNING "No DejaVu or Liberation fonts in /usr/share/fonts/truetype: "
    "the tests will find no font (scripts/install-deps installs them)")
endif()
set(_drv_symbol_face /usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf)
if(EXISTS ${_drv_symbol_face})
  list(APPEND _drv_test_fonts ${_drv_symbol_face})
else()
  message(WARNING "No ${_drv_symbol_face}: the tests will find no face for Symbol "
    "(scripts/install-deps installs it)")
endif()
foreach(_f ${_drv_test_fonts})
  get_filename_component(_n ${_f} NAME)
  file(CREATE_LINK ${_f} ${DRV_TEST_FONTS}/${_n} SYMBOLIC)
endforeach()

# The x86 file name of each deliverable (cmake/x86_names.txt, which
# scripts/check-x86 reads too).
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/x86_names.txt _drv_x86_rows REGEX "^[A-Za-z0-9_]+ +[A-Za-z0-9_]+$")
foreach(_row ${_drv_x86_rows})
  string(REGEX REPLACE " +" ";" _row "${_row}")
  list(GET _row 0 _x64)
  list(GET _row 1 _x86)
  set(DRV_X86_NAME_${_x64} ${_x86})
endforeach()

# The file name of deliverable NAME in this build, into OUT.
function(drv_module_file_name name out)
  if(DRV_M32)
    if(NOT DEFINED DRV_X86_NAME_${name})
      message(FATAL_ERROR "Deliverable ${name} has no x86 name: add a row to cmake/x86_names.txt")
    endif()
    set(${out} ${DRV_X86_NAME_${name}} PARENT_SCOPE)
  else()
    set(${out} ${name} PARENT_SCOPE)
  endif()
endfunction()

# What every deliverable of the x86 build links with: nothing may stay
# undefined that its libraries do not define (scripts/check-x86 checks the
# same on the files).
function(drv_x86_link target)
  if(DRV_M32)
    target_link_options(${target} PRIVATE -Wl,-z,defs)
  endif()
endfunction()

# Sources of library, tool or fuzz TARGET (DRV_UNITY) that are compiled on
# their own, not in a batch with the target's other sources: their file-local
# names clash with another source's of the same target, or they leave macros
# or name lookups behind that would change the sources after them
# (scripts/unity-clashes lists the file-local names two sources share).
#   drv_compile_alone(TARGET target SOURCES source...)   (paths relative to
#   the calling folder)
function(drv_compile_alone)
  cmake_parse_arguments(A "" "TARGET" "SOURCES" ${ARGN})
  set(_srcs)
  foreach(_s ${A_SOURCES})
    get_filename_component(_s ${_s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND _srcs ${_s})
  endforeach()
  set_source_files_properties(${_srcs} TARGET_DIRECTORY ${A_TARGET}
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

function(drv_component name)
  if(DRV_COMPONENTS STREQUAL "all" OR name IN_LIST DRV_COMPONENTS)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${name}/CMakeLists.txt)
      add_subdirectory(${name})
    endif()
  endif()
endfunction()

# A test that a deliverable cannot reach a header: `source` includes
# `header` and builds in the object library `target`, which links winplat
# alone, as a deliverable does, so its build must fail for want of the header.
function(drv_header_hidden_check test target source header)
  add_library(${target} OBJECT EXCLUDE_FROM_ALL ${source})
  target_link_libraries(${target} PRIVATE winplat)
  add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${target})
  string(REPLACE "." "\\." _pattern "${header}")
  set_tests_properties(${test} PROPERTIES
    PASS_REGULAR_EXPRESSION "${_pattern}: No such file|'${_pattern}' file not found")
endfunction()

# Warnings are errors in our own code only.
function(drv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# A deliverable shared library: file name is exactly NAME plus the platform's
# shared-library suffix, exports are opt-in (DRV_EXPORT), and it links the
# platform library the way a Windows module links the system's.
function(drv_deliverable_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  set(srcs ${A_SOURCES})
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/module_stub.cc)
  endif()
  add_library(${name} SHARED ${srcs})
  drv_module_file_name(${name} _file)
  drv_x86_link(${name})
  set_target_properties(${name} PROPERTIES
    PREFIX "" OUTPUT_NAME ${_file}
    LIBRARY_OUTPUT_DIRECTORY ${DRV_DRIVER_DIR}
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    BUILD_RPATH "${DRV_LIB_DIR}")
  target_link_libraries(${name} PRIVATE winplat ${A_LIBS})
  drv_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY DRV_DELIVERABLES ${name})
endfunction()

# A deliverable program, laid into the driver folder under its own name.
function(drv_deliverable_program name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  drv_module_file_name(${name} _file)
  drv_x86_link(${name})
  set_target_properties(${name} PROPERTIES
    OUTPUT_NAME ${_file}
    RUNTIME_OUTPUT_DIRECTORY ${DRV_DRIVER_DIR}
    BUILD_RPATH "${DRV_LIB_DIR}")
  target_link_libraries(${name} PRIVATE winplat ${A_LIBS})
  drv_warnings(${name})
  set_property(GLOBAL APPEND PROPERTY DRV_DELIVERABLES ${name})
endfunction()

# The test-control headers (winplat/testing.h, winplat/spooler_testing.h,
# winplat/engine_device.h) come with the target winplat_testing. Tests, fuzz
# targets, benchmarks and tools link it; deliverables link only winplat, so a
# deliverable that includes a test-control header fails to build (checked by
# the negative compile test in platform/testing/).

# A GoogleTest executable registered with CTest. Tests find the driver folder
# and the source tree through these definitions, and see the test fonts as
# the installed ones.
# What every test program's sources are compiled with. Test sources are most
# of the build's compile time and gain nothing from optimisation (the code
# they test keeps its own level); the precompiled header must see exactly the
# flags of the sources that use it.
function(_drv_test_compile_settings name)
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock winplat winplat_testing)
  target_compile_definitions(${name} PRIVATE
    DRV_DRIVER_DIR="${DRV_DRIVER_DIR}"
    DRV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    DRV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  drv_warnings(${name})
  target_compile_options(${name} PRIVATE -O0)
  # The fuzz build's coverage instrumentation is for the code the fuzz
  # targets reach; a test program's own sources need none of it (the code
  # they test keeps it).
  if(DRV_FUZZ AND _drv_coverage)
    get_target_property(_opts ${name} COMPILE_OPTIONS)
    if(_opts)
      list(REMOVE_ITEM _opts ${_drv_coverage})
      set_target_properties(${name} PROPERTIES COMPILE_OPTIONS "${_opts}")
    endif()
  endif()
endfunction()

# Parsing GoogleTest and the standard library is half of compiling a test
# source: with clang every test program reuses one precompiled header of them,
# built once by this otherwise empty program (a third less CPU for the test
# sources). GCC's precompiled header is a large image every compile maps
# whole: with parallel compiles it cost more than it saved, so GCC builds
# parse the headers.
option(DRV_TEST_UNITY "Compile the sources of each test program in batches" ON)
set(DRV_TEST_PCH OFF)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(DRV_TEST_PCH ON)
endif()
function(_drv_test_pch)
  if(TARGET drv_test_pch OR NOT DRV_TEST_PCH)
    return()
  endif()
  add_executable(drv_test_pch ${CMAKE_SOURCE_DIR}/cmake/test_pch_main.cc)
  _drv_test_compile_settings(drv_test_pch)
  target_precompile_headers(drv_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <cstdio> <cstring> <filesystem> <fstream>
    <functional> <map> <memory> <sstream> <string> <vector>)
endfunction()

# The test programs that run longest (by their tests' times in a whole run),
# the one of the longest single test first, then by their whole time.
# Without costs ctest starts the tests in the order they are defined, and
# these, the tools' end-to-end tests most of them, came last: on two cores
# one long test or shard then ran on alone for minutes beside an idle core.
# Their tests start first now, and in the sanitizer build those of the
# programs of many long tests (_drv_split_test_programs) run as twice as
# many shards, each half as long.
set(_drv_long_test_programs drvprint_replay_picture_tests uispec_pages_tests
  pclxl_vector_end_to_end_tests pclxl_clip_end_to_end_tests drvprint_prompt_tests drvprint_tests
  drvprint_raster_tests drvprint_effect_picture_tests drvprint_vector_job_tests
  pclscript_core_tests regprinter_tests uispec_core_tests sheetshot_tests
  drvprint_turned_picture_tests emfspec_tests drvprint_spool_tests pxlrender_cli_tests
  pclscript_render_tests pclxl_colour_end_to_end_tests drvprint_size_tests
  drvprint_devmode_tests)
set(_drv_split_test_programs uispec_pages_tests pclxl_vector_end_to_end_tests
  pclxl_clip_end_to_end_tests drvprint_prompt_tests drvprint_tests drvprint_raster_tests)

function(drv_test name)
  cmake_parse_arguments(A "" "" "SOURCES;ALONE;LIBS;DEPENDS" ${ARGN})
  if(NOT DRV_TESTS)
    return()
  endif()
  _drv_test_pch()
  add_executable(${name} ${A_SOURCES} ${A_ALONE})
  set_property(GLOBAL APPEND PROPERTY DRV_TEST_PROGRAMS ${name})
  # ALONE: sources whose file-local names clash with another source's of the
  # program; they are compiled on their own, not in a batch.
  if(A_ALONE)
    set_source_files_properties(${A_ALONE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  _drv_test_compile_settings(${name})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  if(DRV_TEST_PCH)
    target_precompile_headers(${name} REUSE_FROM drv_test_pch)
  endif()
  set_target_properties(${name} PROPERTIES BUILD_RPATH "${DRV_LIB_DIR}")
  # Compiling a test program's sources in batches parses GoogleTest, the
  # standard library and the platform's headers once a batch instead of once
  # a source: most of a test source's compile time.
  if(NOT DRV_TEST_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  else()
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC says this of a fixture in an anonymous namespace only when its
      # test is not in the main file, which every test of a batch is not.
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  if(A_DEPENDS)
    add_dependencies(${name} ${A_DEPENDS})
  endif()
  set(_env "WINPLAT_SETTINGS=fonts.folder=${DRV_TEST_FONTS}")
  # The long programs' tests start first (_drv_long_test_programs).
  set(_cost 0)
  list(FIND _drv_long_test_programs ${name} _rank)
  if(_rank GREATER_EQUAL 0)
    math(EXPR _cost "100 - ${_rank}")
  endif()
  if(DRV_TEST_SHARDS GREATER 0)
    # A process per test costs more than many tests do under the sanitizers:
    # the program runs as a few shards instead, each writing its results
    # (gtest-results/) for the count of cases.
    set(_shards ${DRV_TEST_SHARDS})
    if(name IN_LIST _drv_split_test_programs)
      math(EXPR _shards "2 * ${DRV_TEST_SHARDS}")
    endif()
    math(EXPR _last "${_shards} - 1")
    foreach(_k RANGE ${_last})
      add_test(NAME ${name}.shard${_k} COMMAND ${name}
        --gtest_output=json:${CMAKE_BINARY_DIR}/gtest-results/${name}.shard${_k}.json)
      set_tests_properties(${name}.shard${_k} PROPERTIES TIMEOUT 1800 COST ${_cost}
        ENVIRONMENT "${_env};GTEST_TOTAL_SHARDS=${_shards};GTEST_SHARD_INDEX=${_k}")
    endforeach()
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 COST ${_cost}
      ENVIRONMENT "${_env}")
  endif()
endfunction()

# A test program whose own pixel loops (whole pages scored pixel by pixel)
# are most of its time: optimised, and so without the test programs' shared
# precompiled header, which is made unoptimised and must see its users' flags.
function(drv_test_optimised name)
  target_compile_options(${name} PRIVATE -O2)
  set_target_properties(${name} PROPERTIES DISABLE_PRECOMPILE_HEADERS ON)
endfunction()

# A libFuzzer target: fuzz_NAME, with its seed corpus folder recorded so that
# the test script can run every target for a fixed time.
function(drv_fuzz_target name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(fuzz_${name} ${A_SOURCES})
  # Its sources take the build's coverage options (DRV_FUZZ_COVERAGE) as the
  # code it reaches does: libFuzzer refuses a program whose modules differ in
  # having a table of their instrumented places. Only the link adds libFuzzer.
  target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/fuzz)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(fuzz_${name} PRIVATE winplat winplat_testing ${A_LIBS})
  target_compile_definitions(fuzz_${name} PRIVATE DRV_DRIVER_DIR="${DRV_DRIVER_DIR}"
    DRV_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_target_properties(fuzz_${name} PROPERTIES BUILD_RPATH "${DRV_LIB_DIR}"
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  set_property(GLOBAL APPEND PROPERTY DRV_FUZZ_TARGETS fuzz_${name})
  if(A_CORPUS)
    file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.list "fuzz_${name} ${A_CORPUS}\n")
  else()
    file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.list "fuzz_${name}\n")
  endif()
endfunction()

# Links the resources of a description (tools/rescomp) into a target as the
# allocated section .drvres, which the platform's resource calls read where
# the loader mapped it. Pictures beside the description are dependencies.
function(drv_resources target desc)
  # The compiler is part of tools/; a build of some components only brings
  # it in on its own. The x86 build has it from its host tools.
  if(NOT DRV_M32 AND NOT (DRV_COMPONENTS STREQUAL "all" OR "tools" IN_LIST DRV_COMPONENTS) AND NOT TARGET rescomp)
    add_subdirectory(${CMAKE_SOURCE_DIR}/tools/rescomp ${CMAKE_BINARY_DIR}/tools/rescomp)
  endif()
  get_filename_component(_desc ${desc} ABSOLUTE)
  get_filename_component(_dir ${_desc} DIRECTORY)
  set(_blob ${CMAKE_CURRENT_BINARY_DIR}/${target}.resblob)
  set(_src ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cc)
  file(GLOB_RECURSE _pictures CONFIGURE_DEPENDS ${_dir}/*.png)
  add_custom_command(OUTPUT ${_blob}
    COMMAND $<TARGET_FILE:rescomp> ${_desc} ${_blob}
    DEPENDS rescomp ${_desc} ${_pictures}
    COMMENT "Compiling resources of ${target}" VERBATIM)
  file(CONFIGURE OUTPUT ${_src} CONTENT
"// Generated by drv_resources(): the compiled resources as a section of their own.
asm(\".pushsection .drvres,\\\"a\\\",@progbits\\n\"
    \".balign 4\\n\"
    \".incbin \\\"${_blob}\\\"\\n\"
    \".popsection\\n\");
")
  # On its own: a batch would not be rebuilt when the blob changes.
  set_source_files_properties(${_src} PROPERTIES OBJECT_DEPENDS ${_blob} SKIP_UNITY_BUILD_INCLUSION ON)
  target_sources(${target} PRIVATE ${_src})
endfunction()

# Parsing the standard library is about a quarter of compiling a batch of
# library, tool or fuzz-target sources, and every batch parsed it again. With
# clang each such target reuses one precompiled header of the standard
# headers the sources use most, built once a build for each way of compiling
# (a library's position-independent code or a program's, hidden or default
# visibility): clang refuses a precompiled header made otherwise. Called once,
# when every target is defined. Test programs have theirs (_drv_test_pch); a
# target with an optimisation level of its own keeps parsing its headers.
set(_drv_code_pch_headers <algorithm> <array> <atomic> <cerrno> <cmath> <cstddef> <cstdint>
  <cstdio> <cstdlib> <cstring> <filesystem> <fstream> <functional> <iterator> <map> <memory>
  <mutex> <optional> <set> <string> <string_view> <system_error> <unordered_map> <utility>
  <vector>)
function(_drv_targets_under dir out)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub ${_subdirs})
    _drv_targets_under(${_sub} _more)
    list(APPEND _targets ${_more})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()
function(drv_code_pch)
  if(NOT DRV_TEST_PCH)
    return()
  endif()
  get_property(_tests GLOBAL PROPERTY DRV_TEST_PROGRAMS)
  _drv_targets_under(${CMAKE_SOURCE_DIR} _targets)
  foreach(_t ${_targets})
    get_target_property(_type ${_t} TYPE)
    if(NOT _type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
        OR _t IN_LIST _tests OR _t MATCHES "^drv_(test|code)_pch")
      continue()
    endif()
    get_target_property(_own ${_t} PRECOMPILE_HEADERS)
    get_target_property(_reuse ${_t} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(_off ${_t} DISABLE_PRECOMPILE_HEADERS)
    get_target_property(_opts ${_t} COMPILE_OPTIONS)
    get_target_property(_srcs ${_t} SOURCES)
    if(_own OR _reuse OR _off OR "${_opts}" MATCHES "(^|;)-O" OR NOT "${_srcs}" MATCHES "\\.cc(;|$)")
      continue()
    endif()
    get_target_property(_vis ${_t} CXX_VISIBILITY_PRESET)
    get_target_property(_inl ${_t} VISIBILITY_INLINES_HIDDEN)
    if(NOT _vis)
      set(_vis default)
    endif()
    if(_inl)
      set(_inl inl)
    else()
      set(_inl noinl)
    endif()
    if(_type STREQUAL "EXECUTABLE")
      set(_kind exe)
    else()
      set(_kind lib)
    endif()
    set(_owner drv_code_pch_${_kind}_${_vis}_${_inl})
    if(NOT TARGET ${_owner})
      if(_kind STREQUAL "exe")
        add_executable(${_owner} EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/test_pch_main.cc)
      else()
        add_library(${_owner} OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/test_pch_main.cc)
      endif()
      set_target_properties(${_owner} PROPERTIES UNITY_BUILD OFF)
      if(NOT _vis STREQUAL "default")
        set_target_properties(${_owner} PROPERTIES CXX_VISIBILITY_PRESET ${_vis})
      endif()
      if(_inl STREQUAL "inl")
        set_target_properties(${_owner} PROPERTIES VISIBILITY_INLINES_HIDDEN ON)
      endif()
      target_precompile_headers(${_owner} PRIVATE ${_drv_code_pch_headers})
    endif()
    target_precompile_headers(${_t} REUSE_FROM ${_owner})
  endforeach()
endfunction()
