# Debian packages the libraries link against.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)

add_library(kestrion_deps_core INTERFACE)
add_library(kestrion::deps_core ALIAS kestrion_deps_core)
target_link_libraries(kestrion_deps_core INTERFACE
  Threads::Threads ZLIB::ZLIB CURL::libcurl PkgConfig::MINIZIP ${CMAKE_DL_LIBS})

# LLVM ADT headers; hash_combine, DenseMap and SmallVector need a few objects of
# libLLVMSupport, linked statically: loading the shared libLLVM costs every program
# tens of milliseconds at start-up.
set(KESTRION_LLVM_ROOT /usr/lib/llvm-14)
add_library(kestrion_llvm INTERFACE)
target_include_directories(kestrion_llvm SYSTEM INTERFACE ${KESTRION_LLVM_ROOT}/include)
foreach(lib Support Demangle)
  if(NOT EXISTS ${KESTRION_LLVM_ROOT}/lib/libLLVM${lib}.a)
    message(FATAL_ERROR "${KESTRION_LLVM_ROOT}/lib/libLLVM${lib}.a is missing: install llvm-14-dev")
  endif()
endforeach()
# What the pulled-in objects of libLLVMSupport use from the system.
find_library(KESTRION_TINFO_LIB tinfo REQUIRED)
target_link_libraries(kestrion_llvm INTERFACE
  ${KESTRION_LLVM_ROOT}/lib/libLLVMSupport.a ${KESTRION_LLVM_ROOT}/lib/libLLVMDemangle.a
  ZLIB::ZLIB ${KESTRION_TINFO_LIB} Threads::Threads ${CMAKE_DL_LIBS} rt)
target_link_libraries(kestrion_deps_core INTERFACE kestrion_llvm)

if(NOT KESTRION_CORE_ONLY)
  pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
  find_package(OpenGL REQUIRED)
  # Xlib directly, under SDL's X11 driver: its error handlers decide what a lost
  # display does to the program.
  find_package(X11 REQUIRED)
  find_package(PNG REQUIRED)
  find_package(Freetype REQUIRED)
  add_library(kestrion_deps_host INTERFACE)
  add_library(kestrion::deps_host ALIAS kestrion_deps_host)
  target_link_libraries(kestrion_deps_host INTERFACE PkgConfig::SDL2 OpenGL::GL X11::X11)
  add_library(kestrion_deps_gfx INTERFACE)
  add_library(kestrion::deps_gfx ALIAS kestrion_deps_gfx)
  target_link_libraries(kestrion_deps_gfx INTERFACE PNG::PNG Freetype::Freetype)
endif()
