# Helpers shared by every deliverable's CMakeLists.

# A shared module of ours: hidden symbols, static base units kept private.
function(vell_module target)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
  # clang links its sanitizer runtimes into programs only, so a sanitized
  # shared library of the fuzz build leaves their symbols to the program.
  if(NOT VELL_BUILD_FUZZ)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# Writes the file version (major minor release build) into the target as an ELF note.
function(vell_set_version target major minor release build)
  set(src ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_note.cpp)
  file(WRITE ${src}.in
"#include \"platform/VersionNote.h\"\nVELL_VERSION_NOTE(${major}, ${minor}, ${release}, ${build})\n")
  configure_file(${src}.in ${src} COPYONLY)
  target_sources(${target} PRIVATE ${src})
endfunction()
