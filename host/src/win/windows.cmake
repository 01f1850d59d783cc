# The Windows programs: velarix.exe (no console window) and velarix-serve.exe (the same
# program as a console program, for tests), made of the platform-free core, the serve
# part and this folder's platform layer, statically linked, the document compiled in.
enable_language(C)
enable_language(RC)
# -O3 brings no speed this program needs, and makes GCC 12 see overlaps in std::string that
# are not there (its -Wrestrict false positive).
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")

set(VELARIX_ASSETPACK "" CACHE FILEPATH "assetpack of the build machine (tools/assetpack)")
if(NOT EXISTS "${VELARIX_ASSETPACK}")
  message(FATAL_ERROR "VELARIX_ASSETPACK must name the build machine's assetpack (make host builds it)")
endif()
set(VELARIX_SOURCE_SCRIPT "${CMAKE_CURRENT_SOURCE_DIR}/../scripts/debian-source")

# Brotli's decoder from Debian's source package, of the version whose encoder packs the
# assets on this machine.
execute_process(COMMAND dpkg-query -W -f=\${source:Version} libbrotli-dev
  OUTPUT_VARIABLE brotli_version RESULT_VARIABLE failed)
if(failed OR brotli_version STREQUAL "")
  message(FATAL_ERROR "libbrotli-dev is not installed")
endif()
execute_process(COMMAND "${VELARIX_SOURCE_SCRIPT}" "brotli=${brotli_version}"
  OUTPUT_VARIABLE BROTLI_SOURCE OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
if(failed OR NOT EXISTS "${BROTLI_SOURCE}/c/include/brotli/decode.h")
  message(FATAL_ERROR "cannot fetch the brotli ${brotli_version} source package")
endif()
file(GLOB VELARIX_BROTLI_DEC "${BROTLI_SOURCE}/c/common/*.c" "${BROTLI_SOURCE}/c/dec/*.c")
add_library(velarix_brotli_dec STATIC ${VELARIX_BROTLI_DEC})
target_include_directories(velarix_brotli_dec SYSTEM PUBLIC "${BROTLI_SOURCE}/c/include")
# Their code: their warnings are not ours to mend.
target_compile_options(velarix_brotli_dec PRIVATE -O2 -w)

# nlohmann-json is headers only: its folder alone, not the build machine's /usr/include.
file(MAKE_DIRECTORY "${VELARIX_GEN}/json")
file(CREATE_LINK /usr/include/nlohmann "${VELARIX_GEN}/json/nlohmann" SYMBOLIC)

velarix_asset_table("${VELARIX_ASSETPACK}")

# The core as the Linux programs have it, less the update system (this edition is
# installed and replaced by its installer).
add_library(velarix_core STATIC ${VELARIX_CORE_SOURCES})
target_include_directories(velarix_core PUBLIC src "${VELARIX_GEN}" "${VELARIX_GEN}/json"
  "${CMAKE_CURRENT_SOURCE_DIR}/../converter")
target_compile_definitions(velarix_core PUBLIC UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
  _WIN32_WINNT=0x0A00)
target_link_libraries(velarix_core PUBLIC velarix_brotli_dec)

add_library(velarix_assets STATIC "${VELARIX_ASSET_CPP}")
target_link_libraries(velarix_assets PUBLIC velarix_core)

add_library(velarix_win STATIC
  src/serve/edition.cpp
  src/serve/grants.cpp
  src/serve/handover.cpp
  src/serve/http_server.cpp
  src/serve/pages.cpp
  src/win/browser.cpp
  src/win/instance.cpp
  src/win/socket.cpp
  src/win/system.cpp
  src/win/text.cpp
  src/win/win_file.cpp)
target_link_libraries(velarix_win PUBLIC velarix_core ws2_32 bcrypt shell32 ole32 advapi32 user32)
# The core's objects call into the platform layer (system_random(), this_process()).
target_link_libraries(velarix_core INTERFACE velarix_win)

set(VELARIX_ICON "${CMAKE_CURRENT_SOURCE_DIR}/../web/public/favicon.ico")
set(VELARIX_MANIFEST "${CMAKE_CURRENT_SOURCE_DIR}/src/win/velarix.manifest")
foreach(program velarix velarix-serve)
  set(VELARIX_EXE_NAME ${program})
  configure_file(src/win/velarix.rc.in "${VELARIX_GEN}/${program}.rc" @ONLY)
endforeach()

# One executable with nothing beside it: no runtime libraries to ship.
set(VELARIX_WIN_LINK -static -static-libgcc -static-libstdc++ -municode -s)
add_executable(velarix WIN32 src/win/main.cpp "${VELARIX_GEN}/velarix.rc")
target_link_libraries(velarix PRIVATE velarix_win velarix_assets)
target_link_options(velarix PRIVATE ${VELARIX_WIN_LINK})

add_executable(velarix-serve src/win/main.cpp "${VELARIX_GEN}/velarix-serve.rc")
target_compile_definitions(velarix-serve PRIVATE VELARIX_CONSOLE)
target_link_libraries(velarix-serve PRIVATE velarix_win velarix_assets)
target_link_options(velarix-serve PRIVATE ${VELARIX_WIN_LINK})

include(src/win/installer.cmake)
