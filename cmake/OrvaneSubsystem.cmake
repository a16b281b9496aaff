# orvane_subsystem(NAME <target>
#                  [KIND STATIC|SHARED]           default STATIC
#                  [DEPS <targets...>]            subsystems and libraries this one may use (public)
#                  [PRIVATE_DEPS <targets...>]    libraries used only inside its sources
#                  [TEST_DEPS <targets...>]       extra libraries for its tests
#                  [HIDDEN])                      build with hidden symbol visibility (engine code)
#
# Declares one subsystem folder as one library target. Sources are the folder's *.cpp files except
# *_test.cpp; tests are its *_test.cpp files, built into one executable "<target>_tests" and
# registered with CTest.
#
# Headers are reached as "<path from the repository root>/<file>.h", but only through a per-target
# include folder that holds a link to this folder alone. A target that does not link this one cannot
# include its headers, so the layering in the target's DEPS list is enforced by the build.
# The standard headers nearly every file includes, compiled once per target.
set(ORVANE_PCH_STD <algorithm> <chrono> <functional> <map> <memory> <mutex> <optional> <string> <string_view>
    <unordered_map> <utility> <variant> <vector>)

function(orvane_subsystem)
  cmake_parse_arguments(S "HIDDEN" "NAME;KIND" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  if(NOT S_NAME)
    message(FATAL_ERROR "orvane_subsystem: NAME is required")
  endif()
  if(NOT S_KIND)
    set(S_KIND STATIC)
  endif()

  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(inc ${PROJECT_BINARY_DIR}/include/${S_NAME})
  get_filename_component(parent ${inc}/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${inc}/${rel})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${inc}/${rel} SYMBOLIC)
  endif()

  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(sources ${all_sources})
  if(test_sources)
    list(REMOVE_ITEM sources ${test_sources})
  endif()

  if(sources)
    add_library(${S_NAME} ${S_KIND} ${sources})
    target_include_directories(${S_NAME} PUBLIC $<BUILD_INTERFACE:${inc}>)
    target_link_libraries(${S_NAME} PUBLIC ${S_DEPS} PRIVATE ${S_PRIVATE_DEPS})
    if(ORVANE_PCH)
      target_precompile_headers(${S_NAME} PRIVATE ${ORVANE_PCH_STD})
    endif()
    if(S_HIDDEN)
      set_target_properties(${S_NAME} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    endif()
    if(S_KIND STREQUAL "SHARED")
      set_target_properties(${S_NAME} PROPERTIES OUTPUT_NAME orvane_${S_NAME})
    endif()
  else()
    add_library(${S_NAME} INTERFACE)
    target_include_directories(${S_NAME} INTERFACE $<BUILD_INTERFACE:${inc}>)
    target_link_libraries(${S_NAME} INTERFACE ${S_DEPS})
  endif()

  if(ORVANE_BUILD_TESTS AND test_sources)
    add_executable(${S_NAME}_tests ${test_sources})
    target_link_libraries(${S_NAME}_tests PRIVATE ${S_NAME} ${S_PRIVATE_DEPS} ${S_TEST_DEPS}
                          GTest::gtest GTest::gmock GTest::gtest_main)
    if(ORVANE_PCH)
      target_precompile_headers(${S_NAME}_tests PRIVATE <gtest/gtest.h> <gmock/gmock.h> ${ORVANE_PCH_STD})
    endif()
    target_compile_definitions(${S_NAME}_tests PRIVATE
                               ORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                               ORVANE_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
    add_test(NAME ${S_NAME} COMMAND ${S_NAME}_tests --gtest_brief=1)
    # Tests never touch the user's own settings, caches or data: each test program gets its own
    # home under the build tree (tests that need a clean root still make their own).
    set(home ${PROJECT_BINARY_DIR}/test-home/${S_NAME})
    set_tests_properties(${S_NAME} PROPERTIES TIMEOUT 600 ENVIRONMENT
      "HOME=${home};XDG_CONFIG_HOME=${home}/config;XDG_CACHE_HOME=${home}/cache;XDG_DATA_HOME=${home}/data")
  endif()
endfunction()

# orvane_benchmark(NAME <target> SOURCES <files...> DEPS <targets...>)
function(orvane_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_DEPS} benchmark::benchmark)
endfunction()
