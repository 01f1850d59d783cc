# What every build of the host shares: the platform-free core's sources and the asset table.

# The core names no platform: what it needs of the system are its interfaces
# (core/platform.h, core/file.h, core/update/install.h), which a backend implements.
set(VELARIX_CORE_SOURCES
  src/core/asset_store.cpp
  src/core/bridge.cpp
  src/core/bridge_script.cpp
  src/core/context.cpp
  src/core/file_name.cpp
  src/core/http.cpp
  src/core/navigation.cpp
  src/core/open_external.cpp
  src/core/random.cpp
  src/core/services.cpp
  src/core/startup.cpp)
# The update system: the programs that replace themselves (the Windows program is replaced
# by its installer).
set(VELARIX_UPDATE_SOURCES
  src/core/update/download.cpp
  src/core/update/install.cpp
  src/core/update/libraries.cpp
  src/core/update/manifest.cpp
  src/core/update/signature.cpp
  src/core/update/version.cpp
  src/core/updater.cpp)

# web/dist -> the Brotli table compiled into the binaries (VELARIX_ASSET_CPP), packed by
# `packer`, a program of the machine that builds (a target or a path).
function(velarix_asset_table packer)
  file(GLOB_RECURSE dist CONFIGURE_DEPENDS LIST_DIRECTORIES false "${VELARIX_WEB_DIST}/*")
  set(VELARIX_DIST_FILES ${dist} PARENT_SCOPE)
  set(cpp "${VELARIX_GEN}/assets_table.cpp")
  set(bin "${VELARIX_GEN}/assets.bin")
  set(VELARIX_ASSET_CPP "${cpp}" PARENT_SCOPE)
  add_custom_command(
    OUTPUT "${cpp}" "${bin}"
    COMMAND "${packer}" "${VELARIX_WEB_DIST}" "${cpp}" "${bin}"
    DEPENDS "${packer}" ${dist}
    COMMENT "Packing ${VELARIX_WEB_DIST} into the asset store"
    VERBATIM)
  set_source_files_properties("${cpp}" PROPERTIES OBJECT_DEPENDS "${bin}")
endfunction()
