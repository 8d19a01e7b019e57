# Install rules: both programs in one private directory, bin/freqsort a relative
# symbolic link to the real executable, the manual page and the examples for
# schedulers.
#
#   <prefix>/libexec/freqsort/freqsort      the sort utility
#   <prefix>/libexec/freqsort/command.com   its default command interpreter
#   <prefix>/bin/freqsort -> ../libexec/freqsort/freqsort
#   <prefix>/share/man/man1/freqsort.1
#   <prefix>/share/doc/freqsort/examples/   freqsort@.service, freqsort@.timer, cron.d/freqsort
#   <prefix>/share/doc/freqsort/changelog   what changed in each release
#
# freqsort looks for command.com in the directory of its own executable with
# symbolic links resolved, so the two programs must stay together and the link
# in bin/ must lead to the real file, not to a copy of it.
#
# The manual page and the examples name the paths of the install they belong
# to: they are filled in when the install runs, so that the prefix given then
# (cmake --install --prefix) is the one they name, and the package's is /usr.
include(GNUInstallDirs)

# Programs that only freqsort itself starts (command.com) go to libexec, as the
# file system hierarchy has it; freqsort is started through the link in bin/.
set(FREQSORT_INSTALL_LIBEXECDIR "${CMAKE_INSTALL_LIBEXECDIR}/freqsort"
    CACHE STRING "Directory under the prefix for freqsort and command.com")

install(TARGETS freqsort command_com RUNTIME DESTINATION ${FREQSORT_INSTALL_LIBEXECDIR})

# What the install code below needs to know of this tree.
# The examples, by their paths under examples/: the cron file is named
# freqsort, without a dot, since cron skips the files of /etc/cron.d whose names
# have one.
set(FREQSORT_EXAMPLES_DIR ${PROJECT_SOURCE_DIR}/examples)
set(FREQSORT_EXAMPLE_FILES freqsort@.service freqsort@.timer cron.d/freqsort)
set(FREQSORT_MANUAL_PAGE ${PROJECT_SOURCE_DIR}/man/freqsort.1)

# The full paths of this install, when it runs; the link, the filled-in
# examples; the manual page, plain or (for the package) compressed.
set(freqsort_install_paths [[
  function(freqsort_full_path out dir)
    if(IS_ABSOLUTE "${dir}")
      set(${out} "${dir}" PARENT_SCOPE)
    else()
      set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
    endif()
  endfunction()
  freqsort_full_path(bin_dir "@CMAKE_INSTALL_BINDIR@")
  freqsort_full_path(program_dir "@FREQSORT_INSTALL_LIBEXECDIR@")
  freqsort_full_path(doc_dir "@CMAKE_INSTALL_DOCDIR@")
  freqsort_full_path(man_dir "@CMAKE_INSTALL_MANDIR@")
  # The manual page with the strings of its FILES section set to this
  # install's directories and the name of its changelog (changelog, or the
  # package's changelog.gz).
  function(freqsort_filled_page out changelog)
    file(READ "@FREQSORT_MANUAL_PAGE@" page)
    foreach(pair "Pd;${program_dir}" "Bd;${bin_dir}" "Dd;${doc_dir}" "Cl;${changelog}")
      list(GET pair 0 name)
      list(GET pair 1 value)
      string(REGEX REPLACE "\n\\.ds ${name} [^\n]*\n" "\n.ds ${name} ${value}\n" page "${page}")
    endforeach()
    set(${out} "${page}" PARENT_SCOPE)
  endfunction()
  # Listed like the other installed files: without DESTDIR.
  function(freqsort_installed path)
    message(STATUS "Installing: $ENV{DESTDIR}${path}")
    set(CMAKE_INSTALL_MANIFEST_FILES ${CMAKE_INSTALL_MANIFEST_FILES} "${path}" PARENT_SCOPE)
  endfunction()
]])

set(freqsort_link_code [[
  file(RELATIVE_PATH target "${bin_dir}" "${program_dir}/freqsort")
  set(link "$ENV{DESTDIR}${bin_dir}/freqsort")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${bin_dir}")
  # An older link or file of that name is replaced.
  file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
  freqsort_installed("${bin_dir}/freqsort")

  # The examples call the program by the link of this install and name its
  # documents' directory.
  set(examples "@FREQSORT_EXAMPLE_FILES@")
  foreach(name IN LISTS examples)
    file(READ "@FREQSORT_EXAMPLES_DIR@/${name}" text)
    string(REPLACE "/usr/local/bin/freqsort" "${bin_dir}/freqsort" text "${text}")
    string(REPLACE "/usr/local/share/doc/freqsort" "${doc_dir}" text "${text}")
    file(WRITE "$ENV{DESTDIR}${doc_dir}/examples/${name}" "${text}")
    freqsort_installed("${doc_dir}/examples/${name}")
  endforeach()
]])

# The manual page and the changelog in their own component, so that the Debian
# package (package.cmake) can carry compressed copies in their place.
set(freqsort_page_code [[
  freqsort_filled_page(page changelog)
  file(WRITE "$ENV{DESTDIR}${man_dir}/man1/freqsort.1" "${page}")
  freqsort_installed("${man_dir}/man1/freqsort.1")
]])
install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME changelog COMPONENT Uncompressed)

string(CONFIGURE "${freqsort_install_paths}" freqsort_install_paths @ONLY)
string(CONFIGURE "${freqsort_link_code}" freqsort_link_code @ONLY)
install(CODE "${freqsort_install_paths}${freqsort_link_code}")
install(CODE "${freqsort_install_paths}${freqsort_page_code}" COMPONENT Uncompressed)
