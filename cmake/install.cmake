# Install rules: both programs in one private directory, bin/freqsort a relative
# symbolic link to the real executable, and the manual page.
#
#   <prefix>/lib/freqsort/freqsort      the sort utility
#   <prefix>/lib/freqsort/command.com   its default command interpreter
#   <prefix>/bin/freqsort -> ../lib/freqsort/freqsort
#   <prefix>/share/man/man1/freqsort.1
#
# freqsort looks for command.com in the directory of its own executable with
# symbolic links resolved, so the two programs must stay together and the link
# in bin/ must lead to the real file, not to a copy of it.
include(GNUInstallDirs)

# A private program directory, not a library directory: lib/ even where
# CMAKE_INSTALL_LIBDIR is lib64 or carries a multiarch triplet.
set(FREQSORT_INSTALL_PROGRAMDIR "lib/freqsort"
    CACHE STRING "Directory under the prefix for freqsort and command.com")

install(TARGETS freqsort command_com RUNTIME DESTINATION ${FREQSORT_INSTALL_PROGRAMDIR})
# Its own component, so that the Debian package (package.cmake) can carry the
# compressed copy in its place.
install(FILES ${PROJECT_SOURCE_DIR}/man/freqsort.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT Manual)

# The link is made when the install runs, so that the prefix given then
# (cmake --install --prefix) and DESTDIR are the ones that count. Its target is
# relative, so a staged or moved tree keeps working.
set(freqsort_link_code [[
  function(freqsort_full_path out dir)
    if(IS_ABSOLUTE "${dir}")
      set(${out} "${dir}" PARENT_SCOPE)
    else()
      set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
    endif()
  endfunction()
  freqsort_full_path(bin_dir "@CMAKE_INSTALL_BINDIR@")
  freqsort_full_path(program_dir "@FREQSORT_INSTALL_PROGRAMDIR@")
  file(RELATIVE_PATH target "${bin_dir}" "${program_dir}/freqsort")
  set(link "$ENV{DESTDIR}${bin_dir}/freqsort")
  message(STATUS "Installing: ${link} -> ${target}")
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${bin_dir}")
  # An older link or file of that name is replaced.
  file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
  # Listed like the other installed files: without DESTDIR.
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${bin_dir}/freqsort")
]])
string(CONFIGURE "${freqsort_link_code}" freqsort_link_code @ONLY)
install(CODE "${freqsort_link_code}")
