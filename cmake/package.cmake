# The Debian package, built with CPack from the install rules (install.cmake):
#
#   cmake --workflow --preset release && (cd build && cpack -G DEB)
#
# gives build/freqsort_<version>-<revision>_<arch>.deb with
#
#   /usr/libexec/freqsort/freqsort, /usr/libexec/freqsort/command.com  (stripped)
#   /usr/bin/freqsort -> ../libexec/freqsort/freqsort
#   /usr/share/man/man1/freqsort.1.gz              (gzip -9n, as Debian wants)
#   /usr/share/doc/freqsort/examples/              (the units and the cron line)
#   /usr/share/doc/freqsort/copyright              (machine-readable, Expat)
#   /usr/share/doc/freqsort/changelog.gz           (CHANGELOG, gzip -9n)
#   /usr/share/doc/freqsort/changelog.Debian.gz
#   /usr/share/lintian/overrides/freqsort          (why a tag does not apply)
#
# and its dependencies read from the programs by dpkg-shlibdeps (dpkg-dev).
# The files only the package carries are in the component DebianPackage, which
# a plain cmake --install leaves out; the package in turn leaves out the
# component Uncompressed, the plain manual page and changelog.
#
# Two builds of one source tree give the same package byte for byte: every time
# stamp in it is SOURCE_DATE_EPOCH, the time of the latest entry of the Debian
# changelog unless the environment of cpack sets it, and every mode is set
# whatever the umask of the build.

set(FREQSORT_PACKAGE_MAINTAINER "freqsort maintainers <maintainers@freqsort.example>"
    CACHE STRING "Maintainer field of the Debian package: name <address>")
# Named anew for 1.1-1: build trees of 1.0 keep FREQSORT_PACKAGE_REVISION at 2
# in their cache, and this name starts each upstream release at revision 1.
set(FREQSORT_DEBIAN_REVISION 1 CACHE STRING "Debian revision of the package")
set(FREQSORT_DEBIAN_VERSION "${PROJECT_VERSION}-${FREQSORT_DEBIAN_REVISION}")

set(debian_dir ${PROJECT_BINARY_DIR}/debian)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${debian_dir}/changelog @ONLY)

# The latest entry of the changelog must be this release's, and its date (RFC
# 5322, as dpkg writes it) gives the package's time stamps.
file(READ ${debian_dir}/changelog freqsort_changelog)
string(REGEX MATCH "^freqsort [(]([^)]*)[)]" freqsort_entry "${freqsort_changelog}")
if(NOT CMAKE_MATCH_1 STREQUAL FREQSORT_DEBIAN_VERSION)
  message(FATAL_ERROR "the latest entry of cmake/debian/changelog.in is ${CMAKE_MATCH_1}, "
                      "not ${FREQSORT_DEBIAN_VERSION}")
endif()
string(REGEX MATCH "\n -- [^\n]*  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([-+])([0-9][0-9])([0-9][0-9])\n"
       freqsort_entry "${freqsort_changelog}")
if(NOT freqsort_entry)
  message(FATAL_ERROR "no date in the latest entry of cmake/debian/changelog.in")
endif()
set(index 0)
foreach(part day month_name year hour minute second sign offset_hours offset_minutes)
  math(EXPR index "${index} + 1")
  set(${part} ${CMAKE_MATCH_${index}})
endforeach()
# Days since 1970-01-01 of the civil date, counted in years that begin in March
# so that the leap day comes last.
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months "${month_name}" month)
if(month LESS 2)
  math(EXPR year "${year} - 1")
  math(EXPR month "${month} + 10")
else()
  math(EXPR month "${month} - 2")
endif()
math(EXPR days "${year} * 365 + ${year} / 4 - ${year} / 100 + ${year} / 400 \
                + (153 * ${month} + 2) / 5 + ${day} - 1 - 719468")
# The time of day, less the offset from UTC.
math(EXPR offset "(${offset_hours} * 60 + ${offset_minutes}) * 60")
if(sign STREQUAL "-")
  math(EXPR offset "0 - ${offset}")
endif()
math(EXPR FREQSORT_SOURCE_DATE_EPOCH
     "((${days} * 24 + ${hour}) * 60 + ${minute}) * 60 + ${second} - ${offset}")

# Compressed copies for the package, made with the build: no name or time
# stamp in the files, so the same sources give the same package.
find_program(FREQSORT_GZIP gzip)
if(NOT FREQSORT_GZIP)
  message(STATUS "gzip not found: no Debian package (cpack has no configuration)")
  return()
endif()
add_custom_command(
  OUTPUT ${debian_dir}/changelog.Debian.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${debian_dir}/changelog ${debian_dir}/changelog.Debian
  COMMAND ${FREQSORT_GZIP} -9nf ${debian_dir}/changelog.Debian
  DEPENDS ${debian_dir}/changelog
  COMMENT "Compressing the Debian changelog for the package"
  VERBATIM)
# The upstream changelog, under the name Debian gives it.
add_custom_command(
  OUTPUT ${debian_dir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/CHANGELOG ${debian_dir}/changelog.upstream
  COMMAND ${FREQSORT_GZIP} -9nf ${debian_dir}/changelog.upstream
  COMMAND ${CMAKE_COMMAND} -E rename ${debian_dir}/changelog.upstream.gz ${debian_dir}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG
  COMMENT "Compressing the upstream changelog for the package"
  VERBATIM)
add_custom_target(debian_files ALL DEPENDS ${debian_dir}/changelog.Debian.gz
                                           ${debian_dir}/changelog.gz)
# The manual page with the package's paths (install.cmake), compressed when the
# package's install runs.
set(freqsort_compressed_page_code [[
  freqsort_filled_page(page changelog.gz)
  file(WRITE "@debian_dir@/freqsort.1" "${page}")
  freqsort_make_directory("$ENV{DESTDIR}${man_dir}/man1")
  execute_process(COMMAND "@FREQSORT_GZIP@" -9n -c INPUT_FILE "@debian_dir@/freqsort.1"
                  OUTPUT_FILE "$ENV{DESTDIR}${man_dir}/man1/freqsort.1.gz"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip of the manual page failed: ${result}")
  endif()
  freqsort_installed("${man_dir}/man1/freqsort.1.gz")
]])
string(CONFIGURE "${freqsort_compressed_page_code}" freqsort_compressed_page_code @ONLY)
install(CODE "${freqsort_install_paths}${freqsort_compressed_page_code}"
        COMPONENT DebianPackage EXCLUDE_FROM_ALL)
install(FILES ${debian_dir}/changelog.Debian.gz ${debian_dir}/changelog.gz
              ${CMAKE_CURRENT_LIST_DIR}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT DebianPackage EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME freqsort
        COMPONENT DebianPackage EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME freqsort)
set(CPACK_PACKAGE_VENDOR "The freqsort authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${FREQSORT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sort a bulletin board's frequency list by frequency")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The programs are stripped as dh_strip does it, with the sections a program
# does not need (.comment, the compiler's name) gone too, once cpack has
# installed them into its staging tree.
find_program(FREQSORT_STRIP NAMES ${CMAKE_STRIP} strip)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/strip.cmake.in ${debian_dir}/strip.cmake @ONLY)
# Then every mode set as Debian wants it, whatever the umask of the build.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/modes.cmake.in ${debian_dir}/modes.cmake @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${debian_dir}/strip.cmake ${debian_dir}/modes.cmake)
# And the modes in the package's own container, once it is made.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/members.cmake.in ${debian_dir}/members.cmake @ONLY)
set(CPACK_POST_BUILD_SCRIPTS ${debian_dir}/members.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The programs, the link and the package's own files; not the uncompressed page
# and changelog.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};freqsort;Unspecified;/"
    "${PROJECT_BINARY_DIR};freqsort;DebianPackage;/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${FREQSORT_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FREQSORT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The nightly script of the manual page mails the sysop a failed run's report.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bsd-mailx | mailx")
# cpack reads SOURCE_DATE_EPOCH for the time stamps of the archive and of every
# file in it; this file is read by cpack before it builds the package.
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/epoch.cmake.in ${debian_dir}/epoch.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${debian_dir}/epoch.cmake)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "freqsort puts the list of radio frequencies of a bulletin board, the file
freq.txt in the current directory, into ascending order of the frequency in
columns 69 to 77 of every line. It copies the list to freq.bak as it loads it,
writes the sorted list there and has its own small command interpreter,
command.com, copy it over freq.txt in one step, so that the list is either the
old one or the sorted one. freq.bak is its working file, not a backup: after a
run both files hold the sorted list. A failure stops the run with a three-line
error report and a line on standard error that says why. For cron and
systemd, --exit-status ends a failed run with its error number and --quiet
writes nothing but warnings and a failed run's report; examples are
in /usr/share/doc/freqsort/examples.")

include(CPack)
