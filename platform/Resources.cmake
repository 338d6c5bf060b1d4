# Named resources embedded into a module: the Linux form of the data tables a
# module carries ("control_codes", "Trans_Table", ...).
#
#   vell_add_resources(<target> <NAME> <file> [<NAME> <file> ...])
#
# Each file is embedded with .incbin by one small assembler file (reassembled
# when the data changes) that also adds a row (name, data, size) to the
# module's resource table, the section "vell_restab". One lookup function per
# target, the exported Vell_FindResource(name, &data, &size) -> bool, walks
# that table and compares names without regard to ASCII case; the data is
# followed by one zero byte that the size does not count.
#
# The target must be a module (shared library, executable) or an object
# library whose objects go into one; several calls for one target add up, and
# every resource linked into one module lands in that module's one table. A
# static library cannot carry resources: nothing would pull its objects in,
# and its exports are hidden by --exclude-libs.

set(VELL_RESOURCE_LOOKUP_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/ResourceLookup.cpp.in CACHE INTERNAL "")

function(vell_add_resources target)
  set(args ${ARGN})
  list(LENGTH args n)
  math(EXPR odd "${n} % 2")
  if(n EQUAL 0 OR odd)
    message(FATAL_ERROR "vell_add_resources(${target} ...): expected pairs of <NAME> <file>")
  endif()
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$")
    message(FATAL_ERROR "vell_add_resources(${target} ...): ${type} cannot carry resources; "
                        "add them to the module (or its object library)")
  endif()

  get_target_property(count ${target} VELL_RESOURCE_COUNT)
  if(NOT count)
    set(count 0)
  endif()
  get_target_property(targetBinaryDir ${target} BINARY_DIR)
  set(outDir ${targetBinaryDir}/${target}_resources)
  file(MAKE_DIRECTORY ${outDir})

  while(args)
    list(POP_FRONT args name file)
    if(name STREQUAL "")
      message(FATAL_ERROR "vell_add_resources(${target} ...): empty resource name")
    endif()
    get_filename_component(absFile "${file}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT EXISTS "${absFile}")
      message(FATAL_ERROR "vell_add_resources(${target} ...): no file ${absFile}")
    endif()
    # Assembler strings take C escapes.
    string(REPLACE "\\" "\\\\" asmFile "${absFile}")
    string(REPLACE "\"" "\\\"" asmFile "${asmFile}")
    string(REPLACE "\\" "\\\\" asmName "${name}")
    string(REPLACE "\"" "\\\"" asmName "${asmName}")
    set(asm ${outDir}/res${count}.s)
    file(CONFIGURE OUTPUT ${asm} @ONLY CONTENT
"# Resource \"@asmName@\" of target @target@ (generated).
    .section .rodata.vellres.data,\"a\",@progbits
    .balign 16
.Lvellres_data:
    .incbin \"@asmFile@\"
.Lvellres_end:
    .byte 0
    .section .rodata.vellres.names,\"a\",@progbits
.Lvellres_name:
    .asciz \"@asmName@\"
    .section vell_restab,\"aw\",@progbits
    .balign 8
    .dc.a .Lvellres_name
    .dc.a .Lvellres_data
    .dc.a .Lvellres_end - .Lvellres_data
    .section .note.GNU-stack,\"\",@progbits
")
    target_sources(${target} PRIVATE ${asm})
    set_source_files_properties(${asm} TARGET_DIRECTORY ${target} PROPERTIES
      LANGUAGE ASM OBJECT_DEPENDS "${absFile}")
    math(EXPR count "${count} + 1")
  endwhile()

  get_target_property(hasLookup ${target} VELL_RESOURCE_LOOKUP)
  if(NOT hasLookup)
    set(lookup ${outDir}/ResourceLookup.cpp)
    configure_file(${VELL_RESOURCE_LOOKUP_TEMPLATE} ${lookup} COPYONLY)
    target_sources(${target} PRIVATE ${lookup})
    set_target_properties(${target} PROPERTIES VELL_RESOURCE_LOOKUP ON)
  endif()
  set_target_properties(${target} PROPERTIES VELL_RESOURCE_COUNT ${count})
endfunction()
