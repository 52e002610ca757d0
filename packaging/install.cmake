# Installation of the two Linux programs, their manual pages, and the Debian package
# (CPack). Included from the top-level CMakeLists.txt once the targets `pager` and
# `bravolt` exist.
#
# What `cmake --install` puts under the prefix (/usr/local by default, /usr in the
# package):
#
#   bin/dospager                            the pager (the target `pager`)
#   bin/bravolt                             the tune player
#   share/man/man1/dospager.1.gz            their manual pages
#   share/man/man1/bravolt.1.gz
#   share/doc/pager-bravolt/welcome.txt     a sample text in the DOS format
#
# The pager is installed under a name of its own. On Debian /usr/bin/pager is an
# alternative (update-alternatives) that man and many other programs run with options
# and with the text on standard input; a program called `pager` in /usr/local/bin,
# which comes first in PATH, or in /usr/bin would stand in its place and break them.
# The build tree keeps the name `pager`; only the installed copy is `dospager`.

include(GNUInstallDirs)

set(PB_PACKAGE_NAME pager-bravolt)
set(PB_INSTALLED_PAGER dospager)
set(PB_INSTALL_COMPONENT programs)
set(PB_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PB_PACKAGE_NAME})
set(PB_MAN_SOURCES
  ${PROJECT_SOURCE_DIR}/man/${PB_INSTALLED_PAGER}.1
  ${PROJECT_SOURCE_DIR}/man/bravolt.1)

# ---- The programs ------------------------------------------------------------------

install(PROGRAMS $<TARGET_FILE:pager>
  DESTINATION ${CMAKE_INSTALL_BINDIR}
  RENAME ${PB_INSTALLED_PAGER}
  COMPONENT ${PB_INSTALL_COMPONENT})
install(TARGETS bravolt
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT ${PB_INSTALL_COMPONENT})

# install(PROGRAMS) does not strip by itself: do what install(TARGETS) does for
# `cmake --install --strip` and for the package (CPACK_STRIP_FILES).
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\"
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${PB_INSTALLED_PAGER}\")
    endif()"
    COMPONENT ${PB_INSTALL_COMPONENT})
endif()

# ---- The manual pages --------------------------------------------------------------

# Installed compressed, as Debian keeps them; man reads both forms.
find_program(PB_GZIP gzip)
set(PB_MAN_INSTALLED)
foreach(page IN LISTS PB_MAN_SOURCES)
  get_filename_component(name ${page} NAME)
  if(PB_GZIP)
    set(compressed ${PROJECT_BINARY_DIR}/man/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${PB_GZIP} -9 -n -c ${page} > ${compressed}
      DEPENDS ${page}
      COMMENT "Compressing the manual page ${name}"
      VERBATIM)
    list(APPEND PB_MAN_INSTALLED ${compressed})
  else()
    list(APPEND PB_MAN_INSTALLED ${page})
  endif()
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${PB_MAN_INSTALLED})
install(FILES ${PB_MAN_INSTALLED}
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT ${PB_INSTALL_COMPONENT})

install(FILES ${PROJECT_SOURCE_DIR}/samples/welcome.txt
  DESTINATION ${PB_DOC_DIR}
  COMPONENT ${PB_INSTALL_COMPONENT})

# ---- The Debian package ------------------------------------------------------------

# `cpack --config <build>/CPackConfig.cmake` (scripts/package) builds
# pager-bravolt_<version>_<arch>.deb from the component above alone, installed
# under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PB_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "pager and bravolt developers")
set(CPACK_PACKAGE_CONTACT "pager and bravolt developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "DOS text file pager and PC-speaker tune player")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};${PB_INSTALL_COMPONENT};/")
set(CPACK_STRIP_FILES TRUE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "pager and bravolt developers")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# The first line of the package's description is the summary above; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "dospager shows one DOS text file (CR line ends, code page 437) full-screen in
a terminal, with paging, sideways scrolling and a forward search. bravolt
plays a short fixed tune as the PC speaker would, through the system's sound.
Both programs were written for MS-DOS on the IBM PC.
.
The pager is installed as dospager so that the system's pager command, which
man and other programs use, is left alone.")

# The runtime dependencies come from the programs themselves (dpkg-shlibdeps, from
# dpkg-dev); without that tool, the libraries they link are named by hand.
find_program(PB_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PB_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libtinfo6, libsdl2-2.0-0")
endif()

include(CPack)
