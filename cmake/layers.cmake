# Which folder may include which. The build checks it (the target
# `layers`, part of every build), so that a slip such as the bridge reaching
# up into the shell's core, or a GTK header outside the backend, fails the
# build instead of waiting for a reader to notice.
#
# The rules themselves are in check_layers.cmake.

file(GLOB_RECURSE tessivo_layer_sources CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/shell/*.h ${PROJECT_SOURCE_DIR}/shell/*.cpp
  ${PROJECT_SOURCE_DIR}/notifications/*.h ${PROJECT_SOURCE_DIR}/notifications/*.cpp
  ${PROJECT_SOURCE_DIR}/config/*.h ${PROJECT_SOURCE_DIR}/config/*.cpp
  ${PROJECT_SOURCE_DIR}/src/*.h ${PROJECT_SOURCE_DIR}/src/*.cpp)
set(tessivo_layer_stamp ${PROJECT_BINARY_DIR}/layers.checked)
add_custom_command(
  OUTPUT ${tessivo_layer_stamp}
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${tessivo_layer_stamp}
  DEPENDS ${tessivo_layer_sources} ${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Checking what each layer includes")
add_custom_target(layers ALL DEPENDS ${tessivo_layer_stamp})
