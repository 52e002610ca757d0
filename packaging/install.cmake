# SPDX-License-Identifier: MIT
# Installation of the two Linux programs and their manual pages. Included from the
# top-level CMakeLists.txt once the targets `pager` and `bravolt` exist. The Debian
# packages (debian/, scripts/package) are made of what these rules install:
# debian/dospager.install and debian/bravolt.install share it out between the
# packages dospager and bravolt. The sample text is the pager's: it goes into the
# pager's documentation folder, the one the manual page names.
#
# What `cmake --install` puts under the prefix (/usr/local by default, /usr in the
# packages, each of which adds its changelog and copyright file):
#
#   bin/dospager                            the pager (the target `pager`)
#   bin/bravolt                             the tune player
#   share/man/man1/dospager.1.gz            their manual pages
#   share/man/man1/bravolt.1.gz
#   share/doc/dospager/welcome.txt     a sample text in the DOS format
#
# The pager is installed under a name of its own. On Debian /usr/bin/pager is an
# alternative (update-alternatives) that man and many other programs run with options
# and with the text on standard input; a program called `pager` in /usr/local/bin,
# which comes first in PATH, or in /usr/bin would stand in its place and break them.
# The build tree keeps the name `pager`; only the installed copy is `dospager`.

include(GNUInstallDirs)

set(PB_INSTALLED_PAGER dospager)
set(PB_INSTALL_COMPONENT programs)
set(PB_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PB_INSTALLED_PAGER})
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
