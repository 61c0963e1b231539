# Every dependency is a Debian package (tools/install_deps.sh installs them).
# Each becomes an imported target named fw::<name> so subsystems link by name.

function(fw_pkg_target name module)
  pkg_check_modules(${name} REQUIRED IMPORTED_TARGET ${module})
  add_library(fw::${name} ALIAS PkgConfig::${name})
endfunction()

fw_pkg_target(lua lua5.2)
fw_pkg_target(tinyxml2 tinyxml2)
fw_pkg_target(libzip libzip)
fw_pkg_target(harfbuzz harfbuzz)
fw_pkg_target(fribidi fribidi)
fw_pkg_target(unibreak libunibreak)
fw_pkg_target(sndfile sndfile)
fw_pkg_target(avformat libavformat)
fw_pkg_target(avcodec libavcodec)
fw_pkg_target(avutil libavutil)
fw_pkg_target(swscale libswscale)
fw_pkg_target(curl libcurl)
fw_pkg_target(unwind_generic libunwind-generic)
fw_pkg_target(glew glew)
fw_pkg_target(stb stb)
# Dear ImGui: a static library that also holds the SDL2 and OpenGL 3 back-ends.
fw_pkg_target(imgui imgui)

# pystring ships neither a pkg-config file nor a CMake package.
find_path(PYSTRING_INCLUDE_DIR pystring/pystring.h REQUIRED)
find_library(PYSTRING_LIBRARY pystring REQUIRED)
add_library(fw::pystring INTERFACE IMPORTED)
target_include_directories(fw::pystring INTERFACE ${PYSTRING_INCLUDE_DIR})
target_link_libraries(fw::pystring INTERFACE ${PYSTRING_LIBRARY})
