# Secrets and keys are settings, never literals in the source: the settings file gives them and
# BuildSettings.h is generated from it.
include(${PUSHER_SETTINGS_FILE})
configure_file(${CMAKE_SOURCE_DIR}/cmake/BuildSettings.h.in ${CMAKE_BINARY_DIR}/generated/BuildSettings.h @ONLY)
