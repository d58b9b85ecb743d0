# The manuals, the shell completions, the licence and the Debian package.
# Included by the top CMakeLists.txt once the programs are known.

# The maintainer named in the package: DEBFULLNAME and DEBEMAIL when they are
# set at the first configure, as Debian's own tools read them.
if(DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  set(meridot_default_maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(meridot_default_maintainer "MERIDOT developers <meridot@example.org>")
endif()
set(MERIDOT_MAINTAINER "${meridot_default_maintainer}" CACHE STRING
    "Maintainer of the Debian package, as 'Name <address>'")

set(meridot_packaging_dir ${PROJECT_BINARY_DIR}/packaging)
set(meridot_packaging_files "")

# meridot_gzip(SOURCE OUTPUT): OUTPUT is SOURCE compressed as Debian wants it
# (best compression, no name or time stamp, so the same bytes every build).
function(meridot_gzip source output)
  get_filename_component(dir ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
                     COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${source} ${output}
                     DEPENDS ${source} VERBATIM)
  set(meridot_packaging_files ${meridot_packaging_files} ${output} PARENT_SCOPE)
endfunction()

# The companions built here (each has its manual and its completion).
set(meridot_companions "")
foreach(tool meridot-map meridot-lpt2pdf meridot-csv2mat meridot-fac2csv meridot-ca meridot-mca)
  if(TARGET ${tool})
    list(APPEND meridot_companions ${tool})
  endif()
endforeach()

# Manuals in section 1, English in man/ and French in man/fr/: the launcher,
# the suite and every companion.
foreach(page meridot meridot-suite ${meridot_companions})
  foreach(lang en fr)
    if(lang STREQUAL "en")
      set(src ${PROJECT_SOURCE_DIR}/man/${page}.1)
      set(dest share/man/man1)
    else()
      set(src ${PROJECT_SOURCE_DIR}/man/${lang}/${page}.1)
      set(dest share/man/${lang}/man1)
    endif()
    if(EXISTS ${src})
      set(out ${meridot_packaging_dir}/${dest}/${page}.1.gz)
      meridot_gzip(${src} ${out})
      install(FILES ${out} DESTINATION ${dest})
    endif()
  endforeach()
endforeach()

# One completion script for the launcher and the companions, under each name.
foreach(command meridot ${meridot_companions})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/completion.bash
          DESTINATION share/bash-completion/completions RENAME ${command})
endforeach()

install(PROGRAMS ${PROJECT_BINARY_DIR}/companion/meridot DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION share/doc/meridot)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${meridot_packaging_dir}/changelog @ONLY)
meridot_gzip(${meridot_packaging_dir}/changelog ${meridot_packaging_dir}/share/doc/meridot/changelog.gz)
install(FILES ${meridot_packaging_dir}/share/doc/meridot/changelog.gz DESTINATION share/doc/meridot)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION share/lintian/overrides RENAME meridot)
add_custom_target(packaging_files ALL DEPENDS ${meridot_packaging_files})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME meridot)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "correspondence analysis of contingency tables, text-mode suite")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "MERIDOT is a suite of small text-mode programs, in French, for the
correspondence analysis of contingency tables: key in a table, view or
print it, correct values, add rows or columns, and run the analysis, which
prints its report and stores the coordinates of every point.

The companion programs draw the factor map, put the printout on PDF pages
and exchange tables and coordinates with spreadsheets. The command meridot
starts the menu in a folder of tables.")
set(CPACK_PACKAGE_CONTACT "${MERIDOT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MERIDOT_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the companions link (cairo, fontconfig, ...) are found by
# dpkg-shlibdeps; the fonts they draw with are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
# OpenBLAS is loaded when a large table is decomposed whole, and Eigen does
# that work without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libopenblas0")
# Stripped programs: the debugging information stays in the build folder.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
