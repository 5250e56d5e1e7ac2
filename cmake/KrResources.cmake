# Resource tables compiled from a deliverable's resource script (tools/krrc).
#
# kr_resources(<name> <script>)
#
# Compiles <script> (a .krc file; its #include files are found beside it, else from the
# repository root) into an object library <name> holding the table in the ELF section
# "kr_resources" as the symbol `kr_resource_table`.
# A deliverable links <name> once; its table is then found on its own module handle (the
# resource functions of platform/resources) and, for a program, exported so the loader can
# find it. Pictures are looked up in the folders tools/krpictures draws.
set(KR_PICTURES_DIR "${CMAKE_BINARY_DIR}/pictures")

function(kr_resources name script)
  get_filename_component(_script "${script}" ABSOLUTE)
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/${name}_table.c")
  add_custom_command(
    OUTPUT "${_out}"
    COMMAND krrc -I "${KR_PICTURES_DIR}/Icons" -I "${KR_PICTURES_DIR}/Bitmaps"
            -I "${KR_PICTURES_DIR}/resources" -I "${PROJECT_SOURCE_DIR}"
            -d "${_out}.d" -o "${_out}" "${_script}"
    DEPENDS krrc kr_pictures "${_script}"
    DEPFILE "${_out}.d"
    COMMENT "Compiling resource script ${script}")
  set_source_files_properties("${_out}" PROPERTIES LANGUAGE C GENERATED TRUE)
  # The script is listed too (not compiled), so the table is known by where its script lives.
  add_library(${name} OBJECT "${_out}" "${_script}")
  # The program's own table must be visible to the loader (libraries export it anyway).
  target_link_options(${name} INTERFACE "LINKER:--export-dynamic-symbol=kr_resource_table")
endfunction()
