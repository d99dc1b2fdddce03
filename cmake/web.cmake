# The web build's libraries (scripts/build-web): emscripten's own OpenGL ES 3 /
# WebGL 2 and OpenAL, and the rest compiled from Debian's sources into
# BRASK_WEB_DEPS, under the same target names as the desktop's packages.
set(BRASK_WEB_DEPS "${CMAKE_SOURCE_DIR}/build/web-deps" CACHE PATH "Libraries built for the web")
set(_inc ${BRASK_WEB_DEPS}/include)
set(_lib ${BRASK_WEB_DEPS}/lib)

# Exceptions are caught in about 30 places; emscripten throws them only when asked.
add_compile_options(-fexceptions)
# engine/core/compat.h serves <coroutine> from the Coroutines TS on purpose.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-deprecated-experimental-coroutine>)
add_link_options(-fexceptions)

function(brask_web_lib name)
  cmake_parse_arguments(L "" "" "INCLUDES;LIBS" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${L_INCLUDES}"
    INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${L_INCLUDES}" INTERFACE_LINK_LIBRARIES "${L_LIBS}")
endfunction()

brask_web_lib(nlohmann_json::nlohmann_json INCLUDES ${_inc})
brask_web_lib(glm::glm INCLUDES ${_inc})
brask_web_lib(Threads::Threads)
brask_web_lib(OpenGL::GL)
brask_web_lib(OpenAL::OpenAL LIBS -lopenal)
brask_web_lib(SDL2::SDL2 INCLUDES ${_inc} LIBS ${_lib}/libSDL2.a)
brask_web_lib(Freetype::Freetype INCLUDES ${_inc}/freetype2 LIBS ${_lib}/libfreetype.a)
brask_web_lib(PkgConfig::BULLET INCLUDES ${_inc}/bullet
  LIBS ${_lib}/libBulletDynamics.a ${_lib}/libBulletCollision.a ${_lib}/libLinearMath.a)
brask_web_lib(PkgConfig::PUGIXML INCLUDES ${_inc} LIBS ${_lib}/libpugixml.a)
brask_web_lib(OpenSSL::Crypto)
add_library(recast INTERFACE)
target_include_directories(recast SYSTEM INTERFACE ${_inc}/recastnavigation)
target_link_libraries(recast INTERFACE ${_lib}/librecast.a)
add_library(stb INTERFACE)
target_include_directories(stb SYSTEM INTERFACE ${_inc}/stb)
