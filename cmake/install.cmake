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
  # The directory `dir` with those above it that are missing, each made 0755
  # as the install rules make theirs.
  function(freqsort_make_directory dir)
    set(missing "")
    while(NOT IS_DIRECTORY "${dir}")
      list(PREPEND missing "${dir}")
      get_filename_component(dir "${dir}" DIRECTORY)
    endwhile()
    foreach(made IN LISTS missing)
      file(MAKE_DIRECTORY "${made}")
      file(CHMOD "${made}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                       GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endforeach()
  endfunction()
  # A document of the install, readable by everyone whatever the umask.
  function(freqsort_write_document path text)
    get_filename_component(dir "${path}" DIRECTORY)
    freqsort_make_directory("${dir}")
    file(WRITE "${path}" "${text}")
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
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
  freqsort_make_directory("$ENV{DESTDIR}${bin_dir}")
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
    freqsort_write_document("$ENV{DESTDIR}${doc_dir}/examples/${name}" "${text}")
    freqsort_installed("${doc_dir}/examples/${name}")
  endforeach()
]])

# The manual page and the changelog in their own component, so that the Debian
# package (package.cmake) can carry compressed copies in their place.
set(freqsort_page_code [[
  freqsort_filled_page(page changelog)
  freqsort_write_document("$ENV{DESTDIR}${man_dir}/man1/freqsort.1" "${page}")
  freqsort_installed("${man_dir}/man1/freqsort.1")
]])
string(CONFIGURE "${freqsort_install_paths}" freqsort_install_paths @ONLY)
string(CONFIGURE "${freqsort_link_code}" freqsort_link_code @ONLY)

# The install's own directories first, each that is missing made 0755: the
# rules after it would make them under the umask of the one who installs, and
# under 077 the board's account could neither run the programs nor read the
# documents.
set(freqsort_directories_code [[
  foreach(dir "${program_dir}" "${bin_dir}" "${doc_dir}/examples/cron.d" "${man_dir}/man1")
    freqsort_make_directory("$ENV{DESTDIR}${dir}")
  endforeach()
]])
install(CODE "${freqsort_install_paths}${freqsort_directories_code}")
install(TARGETS freqsort command_com RUNTIME DESTINATION ${FREQSORT_INSTALL_LIBEXECDIR})
install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME changelog COMPONENT Uncompressed)
install(CODE "${freqsort_install_paths}${freqsort_link_code}")
install(CODE "${freqsort_install_paths}${freqsort_page_code}" COMPONENT Uncompressed)
