# The version of this build: the project's release (PROJECT_VERSION) at the
# commit tagged v<release>; any other commit adds, as semantic versioning's
# build metadata, the count of commits since that tag (since the first commit
# while the release is untagged) and the commit, so that two builds are told
# apart and a later one sorts after an earlier one for dpkg. Without git (a
# source tarball) it is the release alone; -DKOVRIN_VERSION=... sets it.
# KOVRIN_VERSION_DATE is the commit's date (the build's without git), for the
# changelog and the manual page, KOVRIN_VERSION_NOTE the changelog's entry.
find_package(Git QUIET)
set(release ${PROJECT_VERSION})
set(describe "")
set(no_git TRUE)
if(GIT_FOUND)
  # Only this source tree's own history: a tarball unpacked inside another
  # checkout has none.
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  file(REAL_PATH "${CMAKE_SOURCE_DIR}" source)
  if(top)
    file(REAL_PATH "${top}" top)
  endif()
  if(top STREQUAL source)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=10 HEAD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE no_git)
  endif()
endif()
if(NOT no_git)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count v${release}..HEAD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE since OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE untagged)
  if(untagged)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE since OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(since EQUAL 0)
    set(found ${release})
  else()
    set(found ${release}+${since}.g${commit})
  endif()
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct HEAD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE)
  # A commit or a checkout writes HEAD's log: configure again to take the new version.
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-path logs/HEAD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE head_log OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(head_log ${head_log} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
  if(EXISTS ${head_log})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${head_log})
  endif()
else()
  set(found ${release})
endif()
if(NOT KOVRIN_VERSION OR KOVRIN_VERSION STREQUAL KOVRIN_VERSION_FOUND)
  set(KOVRIN_VERSION ${found} CACHE STRING "The version of this build (from git where it can)" FORCE)
endif()
set(KOVRIN_VERSION_FOUND ${found} CACHE INTERNAL "")
if(epoch AND NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
if(KOVRIN_VERSION STREQUAL release)
  set(KOVRIN_VERSION_NOTE "Release ${release}.")
elseif(KOVRIN_VERSION STREQUAL found)
  set(KOVRIN_VERSION_NOTE "Build of commit ${commit}, between releases.")
else()
  set(KOVRIN_VERSION_NOTE "Build of version ${KOVRIN_VERSION}.")
endif()
string(TIMESTAMP KOVRIN_VERSION_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP KOVRIN_VERSION_TIME "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/cmake/Version.h.in ${CMAKE_BINARY_DIR}/generated/Version.h @ONLY)
