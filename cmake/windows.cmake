# The Windows build, included by the top CMakeLists.txt after the editor's
# server: the three programs and the unit tests of their layers that apply
# to Windows, which scripts/windows.sh runs under Wine with a suite of the
# programs themselves (the server's case included), and
# quillon's benchmark against the host's floor. The other benchmarks and the
# fuzz replays are not built for Windows.

# MinGW's own printf family, whose conversions are the C standard's (%zu);
# the format checks follow it (platform/pprintf.h). Every layer, program and
# test links the platform layer, and so takes it too.
target_compile_definitions(quillon_platform PUBLIC __USE_MINGW_ANSI_STDIO=1)

# Linked statically: the programs then need no DLL of the compiler's beside
# them, on Windows or under Wine.
target_link_options(quillon PRIVATE -static)
target_link_options(rsctool PRIVATE -static)
target_link_options(rsctool-serve PRIVATE -static)

# Asio on Windows: the host's sockets (ws2_32, and mswsock for AcceptEx),
# the interface of Windows 10 on (0x0A00), and windows.h without its
# rarely used parts, whose rpcndr.h declares a `boolean` of its own, and
# without the min and max macros, which std::min and std::max would meet.
# rscserve.cpp includes the project's headers before Asio's, so that
# windows.h's TRUE and FALSE macros come after gentypes.h's enumerators.
target_compile_definitions(quillon_rscserve PRIVATE _WIN32_WINNT=0x0A00
                           WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(quillon_rscserve PRIVATE ws2_32 mswsock)

if(NOT QUILLON_TESTS)
  return()
endif()

# GoogleTest from Debian's source package, built here for this toolchain;
# its own code is not held to the project's warnings.
set(QUILLON_GTEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest's sources (Debian's googletest package)")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${QUILLON_GTEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest
                 EXCLUDE_FROM_ALL)
foreach(target gtest gtest_main)
  set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
  target_compile_options(${target} PRIVATE -w)
endforeach()

# The in-memory disk, the file builder and the runners of the programs; the
# child-process helpers (testsupport/pchild) are POSIX's.
add_library(quillon_testsupport STATIC testsupport/testsupport.cpp
                                       testsupport/filebytes.cpp
                                       testsupport/testrun.cpp
                                       testsupport/testpo.cpp)
target_link_libraries(quillon_testsupport PUBLIC quillon_tool quillon_rsctool
                                                 gtest)
# The tests start the programs by their paths as Windows names them: under
# Wine the build host's root is drive Z:, unless the build is told another
# name for its directory.
set(QUILLON_WINDOWS_BUILD_DIR "Z:${PROJECT_BINARY_DIR}" CACHE STRING
    "This build's directory as the Windows tests name it")
target_compile_definitions(quillon_testsupport PRIVATE
    QUILLON_PROGRAM="${QUILLON_WINDOWS_BUILD_DIR}/$<TARGET_FILE_NAME:quillon>"
    RSCTOOL_PROGRAM="${QUILLON_WINDOWS_BUILD_DIR}/$<TARGET_FILE_NAME:rsctool>")

# Test files that need what Windows does not have; each with its reason.
set(posix_only_tests
  # Start the programs or a child process through fork, wait and POSIX
  # signals (testsupport/pchild): the programs themselves are run by
  # scripts/windows.sh instead.
  platform/pexec_test.cpp platform/pfile_test.cpp platform/psystem_test.cpp
  platform/pwork_test.cpp COMMON/genutil_test.cpp game/quillon/quillon_test.cpp
  game/quillon/quillon_hostile_test.cpp
  # Make FIFOs, symbolic links and files of other owners, or drive a
  # terminal through poll.
  platform/pconsole_test.cpp platform/pdir_test.cpp
  # Calls strnicmp with an int length, which MinGW's <string.h>, declaring
  # one of its own, makes ambiguous.
  COMMON/genstrin_test.cpp)

foreach(layer platform COMMON game/COMMON game/rsclib game/rsctool
              game/rscserve)
  quillon_layer_tests(layer_tests ${layer})
  foreach(skipped ${posix_only_tests})
    list(REMOVE_ITEM layer_tests ${PROJECT_SOURCE_DIR}/${skipped})
  endforeach()
  if(layer_tests)
    string(REPLACE "/" "_" name "${layer}")
    string(TOLOWER "${name}" name)
    add_executable(${name}_tests ${layer_tests})
    target_link_libraries(${name}_tests PRIVATE quillon_testsupport gtest_main)
    target_compile_options(${name}_tests PRIVATE -O0)
    target_link_options(${name}_tests PRIVATE -static)
  endif()
endforeach()
# The server's checks, routes and API are tested on its own library, as in
# the native build; it needs the host's sockets too.
target_link_libraries(game_rscserve_tests PRIVATE quillon_rscserve)
# The help test holds the manual page to the command table.
target_compile_definitions(game_rsctool_tests PRIVATE
    RSCTOOL_MANUAL="${PROJECT_SOURCE_DIR}/docs/rsctool.1")

# quillon.exe against the host's floor (bench/windows_bench.cpp), which
# scripts/windows.sh runs quick: its figures are no test.
add_executable(windows_bench bench/windows_bench.cpp)
target_link_libraries(windows_bench PRIVATE quillon_testsupport)
target_link_options(windows_bench PRIVATE -static)
