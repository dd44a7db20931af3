# Run by cpack on its staging tree before it packs: removes the sections
# that only name the compiler from the installed programs.
file(GLOB_RECURSE vex_programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(program IN LISTS vex_programs)
  execute_process(COMMAND "${CPACK_VEX_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot strip ${program}")
  endif()
endforeach()
