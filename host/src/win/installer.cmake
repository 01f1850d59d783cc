# The installer (NSIS, Debian's makensis): `cmake --build <dir> --target installer`.
find_program(MAKENSIS makensis)
set(VELARIX_ASSOCIATIONS_LIST "${CMAKE_CURRENT_SOURCE_DIR}/src/win/associations.txt")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${VELARIX_ASSOCIATIONS_LIST}")
file(STRINGS "${VELARIX_ASSOCIATIONS_LIST}" lines REGEX "^[a-z]")
set(nsh "; Generated from associations.txt; do not edit.\n!macro VELARIX_EXTENSIONS ACTION\n")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "[ \t]+" ";" words "${line}")
  list(POP_FRONT words kind)
  foreach(ext IN LISTS words)
    string(APPEND nsh "  !insertmacro \${ACTION} ${ext}\n")
  endforeach()
endforeach()
string(APPEND nsh "!macroend\n")
file(WRITE "${VELARIX_GEN}/associations.nsh" "${nsh}")

set(VELARIX_INSTALLER "${CMAKE_CURRENT_BINARY_DIR}/velarix-${PROJECT_VERSION}-setup.exe")
if(MAKENSIS)
  add_custom_command(
    OUTPUT "${VELARIX_INSTALLER}"
    COMMAND "${MAKENSIS}" -V2 -INPUTCHARSET UTF8
      "-DVERSION=${PROJECT_VERSION}" "-DPROGRAM=$<TARGET_FILE:velarix>"
      "-DLEGAL=${VELARIX_WEB_DIST}/legal" "-DICON=${VELARIX_ICON}"
      "-DASSOCIATIONS=${VELARIX_GEN}/associations.nsh" "-DOUTFILE=${VELARIX_INSTALLER}"
      "${CMAKE_CURRENT_SOURCE_DIR}/src/win/installer.nsi"
    DEPENDS velarix "${CMAKE_CURRENT_SOURCE_DIR}/src/win/installer.nsi"
      "${VELARIX_GEN}/associations.nsh" ${VELARIX_DIST_FILES}
    COMMENT "Making the installer with makensis"
    VERBATIM)
  add_custom_target(installer DEPENDS "${VELARIX_INSTALLER}")
else()
  add_custom_target(installer COMMAND "${CMAKE_COMMAND}" -E echo "makensis not found (apt-get install nsis)"
    COMMAND "${CMAKE_COMMAND}" -E false)
endif()
