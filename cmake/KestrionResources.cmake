# Embeds every file under resources/, the images drawn at build time and the fonts
# (cmake/KestrionFonts.cmake) into the executable as a name-to-bytes table. Names
# are the file names upper-cased, without folders.
file(GLOB_RECURSE KESTRION_RESOURCE_FILES CONFIGURE_DEPENDS
  LIST_DIRECTORIES false ${CMAKE_SOURCE_DIR}/resources/*)
list(FILTER KESTRION_RESOURCE_FILES EXCLUDE REGEX "/(README|\\.)[^/]*$")

# The asset generator (tools/asset_gen) draws the built-in images into the build
# folder; it checks that this list matches its table.
set(KESTRION_GENERATED_IMAGES black.png black_opaque.png white.png palette.png close_boxes.png
  mc_rot1.png mc_rot1_lft.png mc_rot1_rgt.png mc_rot2.png mc_rot2_lft.png mc_rot2_rgt.png mc_rot3.png mc_rot3_lft.png mc_rot3_rgt.png mc_up_dn.png mc_dn.png mc_up.png
  mc_lft_rgt.png mc_lft.png mc_rgt.png mc_button.png mc_handle.png mc_butn_up.png mc_butn_dn.png mc_four_arrows.png mc_splitter_h.png mc_splitter_v.png mc_text.png mc_handle_dragging.png)
# The skin's controls, each also drawn for the UI scales 1.5 and 2.
set(KESTRION_SKIN_IMAGES focus_res_major focus_res_square dg_checkbox dg_radiobutton dg_radiobutton_large
  fill_box_text fill_box_text_spacious slider_handle_empty slider_bg_graph slider_fg_h_hover
  scroll_btn_v scroll_btn_h scrollbar_v scrollbar_h scrollbar_thumb_v scrollbar_thumb_h scrollbar_corner floating_window
  dropdown dropdown_expanded dropdown_expanded_bottom dropdown_popup_separator button_rad_v11_dropdown
  help_tip_anchor help_tip_anchor_inverted button_minor button_minor_disableable button_tertiary button_tertiary_disableable
  focus_res_minor focus_res_tertiary focus_res_tertiary_glow_only focus_res_checkbox focus_res_radio separator_hor_tight
  icon_check_sm button_settings_gray logo_ins image_background_screenshot_ins)
foreach(n ${KESTRION_SKIN_IMAGES})
  list(APPEND KESTRION_GENERATED_IMAGES ${n}.png ${n}@1.5x.png ${n}@2x.png)
endforeach()
find_package(PNG REQUIRED)
add_executable(asset_gen ${CMAKE_SOURCE_DIR}/tools/asset_gen/asset_gen.cpp)
target_compile_options(asset_gen PRIVATE -Wall -Wextra)
target_link_libraries(asset_gen PRIVATE PNG::PNG)
set(generated_images_dir ${CMAKE_BINARY_DIR}/generated/resources)
set(generated_images "")
foreach(n ${KESTRION_GENERATED_IMAGES})
  list(APPEND generated_images ${generated_images_dir}/${n})
endforeach()
add_custom_command(OUTPUT ${generated_images}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${generated_images_dir}
  COMMAND asset_gen ${generated_images_dir} ${KESTRION_GENERATED_IMAGES}
  DEPENDS asset_gen
  COMMENT "Drawing the built-in images")
add_custom_target(kestrion_generated_images DEPENDS ${generated_images})
list(APPEND KESTRION_RESOURCE_FILES ${generated_images})
# The fonts are for the graphics layer, which the core-only builds leave out.
if(NOT KESTRION_CORE_ONLY)
  include(KestrionFonts)
  list(APPEND KESTRION_RESOURCE_FILES ${KESTRION_FONT_FILES})
endif()
list(SORT KESTRION_RESOURCE_FILES)

set(asm "// Generated: resource bytes.\n.section .rodata\n")
set(table "// Generated: resource table.\n#include \"core/files/FILE_resources.h\"\n")
set(entries "")
set(seen_names "")
set(i 0)
foreach(f ${KESTRION_RESOURCE_FILES})
  get_filename_component(n ${f} NAME)
  string(TOUPPER "${n}" un)
  if(un IN_LIST seen_names)
    message(FATAL_ERROR "Two resources share the name ${un}")
  endif()
  list(APPEND seen_names "${un}")
  string(APPEND asm ".balign 16\n.global kres_${i}_begin\nkres_${i}_begin:\n.incbin \"${f}\"\n.global kres_${i}_end\nkres_${i}_end:\n.byte 0\n")
  string(APPEND table "extern \"C\" const unsigned char kres_${i}_begin[], kres_${i}_end[];\n")
  string(APPEND entries "  {\"${un}\", kres_${i}_begin, kres_${i}_end},\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND asm ".section .note.GNU-stack,\"\",@progbits\n")
string(APPEND table "const FILE_resource_entry FILE_resource_table[] = {\n${entries}  {nullptr, nullptr, nullptr}\n};\n")

set(gen ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${gen})
file(CONFIGURE OUTPUT ${gen}/resources.S CONTENT "${asm}")
file(CONFIGURE OUTPUT ${gen}/resource_table.cpp CONTENT "${table}")
set_source_files_properties(${gen}/resources.S PROPERTIES OBJECT_DEPENDS "${KESTRION_RESOURCE_FILES}")
add_library(kestrion_resources STATIC ${gen}/resources.S ${gen}/resource_table.cpp)
add_dependencies(kestrion_resources kestrion_generated_images)
if(TARGET kestrion_fonts)
  add_dependencies(kestrion_resources kestrion_fonts)
endif()
target_include_directories(kestrion_resources PUBLIC ${CMAKE_SOURCE_DIR})
