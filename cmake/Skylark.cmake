# Helpers that keep every folder's build file to a line or two.

set(SKYLARK_SRC_ROOT ${PROJECT_SOURCE_DIR}/src)
set(SKYLARK_PCH_QT <QtCore/QString> <QtCore/QByteArray> <QtCore/QList> <QtCore/QHash> <QtCore/QMap>
    <QtCore/QVariant> <QtCore/QDateTime> <QtCore/QObject>)
set(SKYLARK_PCH_STD <string> <vector> <memory> <functional> <map> <unordered_map> <mutex> <optional> <atomic>)

# Where each library's headers are seen from: a folder per library in the build tree holding a
# link to each of its headers under the header's path below src/ ("core/Logic.h"). A library's
# include path is its own folder and those of the libraries it links, so a header of a layer it
# does not stand on is not found and the include fails to compile, as scripts/layer-check would.
set(SKYLARK_HEADER_ROOT ${CMAKE_BINARY_DIR}/include)

# Links the headers of `folder` (not below it) into the header folder of `target`; the links of
# headers since removed go with the folder, made afresh at every configure (the glob configures
# again when a header comes or goes). A link keeps its header's time, so nothing is rebuilt for it.
function(skylark_export_headers target folder)
  set(root ${SKYLARK_HEADER_ROOT}/${target})
  file(REMOVE_RECURSE ${root})
  foreach(dir IN ITEMS ${folder} ${ARGN})
    file(MAKE_DIRECTORY ${root}/${dir})
    file(GLOB headers CONFIGURE_DEPENDS ${SKYLARK_SRC_ROOT}/${dir}/*.h)
    foreach(header IN LISTS headers)
      get_filename_component(name ${header} NAME)
      file(CREATE_LINK ${header} ${root}/${dir}/${name} SYMBOLIC)
    endforeach()
  endforeach()
endfunction()

# skylark_library(<target> <folder under src> [ROOMS <subfolders>...] [DEPS <targets>...])
# Every .cpp and .h in the folder (not below it) belongs to the library, and so does every file of
# each of its rooms (a subfolder named under ROOMS, one library still); new files need no edit here.
# Its headers are seen by the library itself and by what links it (through skylark_export_headers).
function(skylark_library target folder)
  cmake_parse_arguments(ARG "" "" "DEPS;ROOMS" ${ARGN})
  set(dirs ${folder})
  foreach(room IN LISTS ARG_ROOMS)
    list(APPEND dirs ${folder}/${room})
  endforeach()
  set(sources)
  foreach(dir IN LISTS dirs)
    file(GLOB found CONFIGURE_DEPENDS
         ${SKYLARK_SRC_ROOT}/${dir}/*.cpp ${SKYLARK_SRC_ROOT}/${dir}/*.h
         ${SKYLARK_SRC_ROOT}/${dir}/*.c ${SKYLARK_SRC_ROOT}/${dir}/*.qrc)
    list(APPEND sources ${found})
  endforeach()
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  skylark_export_headers(${target} ${dirs})
  if(NOT sources)
    # A layer that has no code yet still takes part in the link order.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${SKYLARK_HEADER_ROOT}/${target})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${SKYLARK_HEADER_ROOT}/${target})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  if(SKYLARK_PCH)
    target_precompile_headers(${target} PRIVATE ${SKYLARK_PCH_STD} ${SKYLARK_PCH_QT})
  endif()
endfunction()

# The test servers' ports and paths, handed to every test that needs them.
set(SKYLARK_TEST_PORT_BASE 31400 CACHE STRING "First loopback port of the test servers")
set(SKYLARK_TEST_SERVERS_DIR /tmp/skylark-test-servers-${SKYLARK_TEST_PORT_BASE})
set(SKYLARK_TEST_ENV
  SKYLARK_TEST_SERVERS_DIR=${SKYLARK_TEST_SERVERS_DIR}
  SKYLARK_TEST_PORT_BASE=${SKYLARK_TEST_PORT_BASE}
  SKYLARK_TEST_HOST=127.0.0.1
  SKYLARK_TEST_CA=${SKYLARK_TEST_SERVERS_DIR}/certs/ca.crt
  SKYLARK_TEST_SELFSIGNED_CERT=${SKYLARK_TEST_SERVERS_DIR}/certs/selfsigned.crt
)
foreach(pair IN ITEMS IMAP:0 IMAPS:1 POP3:2 POP3S:3 IMAP_TRIM:10 IMAPS_TRIM:11 POP3_TRIM:12
                      IMAP_BADCERT:20 IMAPS_BADCERT:21 SMTP:30 SMTPS:31 SMTP_CONTROL:32 SMTP_SMALL:33
                      LDAP:44 LDAPS:45 EWS:46 CARDDAV:47)
  string(REPLACE ":" ";" kv ${pair})
  list(GET kv 0 name)
  list(GET kv 1 offset)
  math(EXPR port "${SKYLARK_TEST_PORT_BASE} + ${offset}")
  list(APPEND SKYLARK_TEST_ENV SKYLARK_TEST_${name}_PORT=${port})
endforeach()
list(APPEND SKYLARK_TEST_ENV SKYLARK_TEST_USER=alice SKYLARK_TEST_PASSWORD=alice-secret
     SKYLARK_TEST_SMTP_SPOOL=${SKYLARK_TEST_SERVERS_DIR}/smtp/spool
     # The directory's naming context and the one identity allowed to read its people.
     SKYLARK_TEST_LDAP_BASE=dc=skylark,dc=test SKYLARK_TEST_LDAP_BIND_DN=cn=reader,dc=skylark,dc=test
     SKYLARK_TEST_LDAP_BIND_PASSWORD=reader-secret)
# The same description as a file, for starting the servers by hand: tests/servers/start reads it.
list(JOIN SKYLARK_TEST_ENV "\n" _env_text)
file(WRITE ${CMAKE_BINARY_DIR}/test-servers.env "${_env_text}\n")

# skylark_test_suite(<target> <folder under tests> LIBS <targets>... [SERVERS] [DISPLAY])
# One GoogleTest executable per layer: every .cpp below the folder, plus tests/support.
function(skylark_test_suite target folder)
  cmake_parse_arguments(ARG "SERVERS;DISPLAY" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp
       ${PROJECT_SOURCE_DIR}/tests/${folder}/*.h)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} skylark_test_support)
  if(SKYLARK_PCH)
    target_precompile_headers(${target} PRIVATE ${SKYLARK_PCH_STD} ${SKYLARK_PCH_QT} <gtest/gtest.h>)
  endif()
  # The servers' description and the fixture folder reach the tests through the test entry point
  # (tests/support/TestEnvironment.cpp), which reads build/test-servers.env: gtest_discover_tests
  # cannot carry a list-valued ENVIRONMENT, and a test run by hand gets the same values.
  set(props TIMEOUT 300)
  if(ARG_DISPLAY)
    list(APPEND props LABELS display)
  endif()
  if(ARG_SERVERS)
    list(APPEND props FIXTURES_REQUIRED test_servers)
  endif()
  if(TARGET skylark_tsan_no_vfork)
    # Under ThreadSanitizer QProcess's children are started by fork() (tests/sanitizers).
    list(APPEND props ENVIRONMENT "LD_PRELOAD=${SKYLARK_TSAN_NO_VFORK}")
    add_dependencies(${target} skylark_tsan_no_vfork)
  endif()
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${target}." PROPERTIES ${props})
endfunction()
