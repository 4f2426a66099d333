# SPDX-License-Identifier: MIT
# Run by CPack after it made the packages: names in ferrolune-cli's control file the glibc
# it is linked with (Built-Using), a field CPack has no setting for. The package is unpacked,
# the field added before the description, and packed again; SOURCE_DATE_EPOCH, set when
# cpack started (reproducible.cmake), keeps its time stamps.
if(NOT CPACK_FERROLUNE_BUILT_USING)
  return()
endif()
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${deb}" NAME)
  if(NOT name MATCHES "^ferrolune-cli_")
    continue()
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${deb}")
  endif()
  file(READ "${tree}/DEBIAN/control" control)
  string(REPLACE "\nDescription: " "\nBuilt-Using: ${CPACK_FERROLUNE_BUILT_USING}\nDescription: " control "${control}")
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${deb}"
                  OUTPUT_QUIET RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot pack ${deb} again")
  endif()
  file(REMOVE_RECURSE "${tree}")
  message(STATUS "Built-Using: ${CPACK_FERROLUNE_BUILT_USING} in ${name}")
endforeach()
