# System libraries, all from Debian 12 packages (installed by build.sh).
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(X11SHM REQUIRED IMPORTED_TARGET x11 xext)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(SPIRVCROSS REQUIRED IMPORTED_TARGET spirv-cross-c-shared)
pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
pkg_check_modules(ASSIMP REQUIRED IMPORTED_TARGET assimp)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)

find_library(MP3LAME_LIBRARY mp3lame REQUIRED)
find_path(MP3LAME_INCLUDE_DIR lame/lame.h REQUIRED)
add_library(Nimbra::mp3lame INTERFACE IMPORTED)
target_link_libraries(Nimbra::mp3lame INTERFACE ${MP3LAME_LIBRARY})
target_include_directories(Nimbra::mp3lame INTERFACE ${MP3LAME_INCLUDE_DIR})

find_library(GLU_LIBRARY GLU REQUIRED)
add_library(Nimbra::glu INTERFACE IMPORTED)
target_link_libraries(Nimbra::glu INTERFACE ${GLU_LIBRARY} OpenGL::OpenGL)

# Debian's shaderc is not self-contained: its HLSL front end needs glslang's static libraries.
add_library(Nimbra::shaderc INTERFACE IMPORTED)
target_link_libraries(Nimbra::shaderc INTERFACE
  shaderc_combined -Wl,--start-group SPIRV glslang MachineIndependent GenericCodeGen
  OSDependent OGLCompiler HLSL SPIRV-Tools-opt SPIRV-Tools -Wl,--end-group Threads::Threads)
