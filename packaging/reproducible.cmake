# SPDX-License-Identifier: MIT
# Read by cpack as it starts: the packages' time stamps are the newest changelog entry's date
# (worked out by packaging/CMakeLists.txt), unless SOURCE_DATE_EPOCH is set already.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_FERROLUNE_SOURCE_DATE_EPOCH})
endif()
