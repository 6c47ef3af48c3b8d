# The built-in fonts: copied at build time from Debian's font packages under the
# names the program asks for, and the simplified-Chinese face taken out of the CJK
# collection with fontTools. Sets KESTRION_FONT_FILES and the target kestrion_fonts.
set(fonts_dir ${CMAKE_BINARY_DIR}/generated/fonts)

# resource name | file installed by the package | package
set(KESTRION_FONT_COPIES
  "DejaVuSans.ttf|/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf|fonts-dejavu-core"
  "DejaVuSansBold.ttf|/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf|fonts-dejavu-core"
  "Roboto-Regular.ttf|/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf|fonts-roboto-unhinted"
  "RobotoCondensed-Regular.ttf|/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Regular.ttf|fonts-roboto-unhinted"
  "Roboto-Light.ttf|/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Light.ttf|fonts-roboto-unhinted"
  "Roboto-Bold.ttf|/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Bold.ttf|fonts-roboto-unhinted")
set(cjk_collection /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc)
set(cjk_name NotoSansCJK-SC-Regular.otf)

set(KESTRION_FONT_FILES "")
foreach(row ${KESTRION_FONT_COPIES})
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 name)
  list(GET row 1 source)
  list(GET row 2 package)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "Font ${source} is missing: install the Debian package ${package}")
  endif()
  add_custom_command(OUTPUT ${fonts_dir}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${fonts_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${fonts_dir}/${name}
    DEPENDS ${source}
    COMMENT "Copying the font ${name}")
  list(APPEND KESTRION_FONT_FILES ${fonts_dir}/${name})
endforeach()

if(NOT EXISTS ${cjk_collection})
  message(FATAL_ERROR "Font ${cjk_collection} is missing: install the Debian package fonts-noto-cjk")
endif()
# Debian's interpreter, where python3-fonttools installs the module.
find_program(KESTRION_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT KESTRION_PYTHON3)
  message(FATAL_ERROR "/usr/bin/python3 is missing: install the Debian package python3-fonttools")
endif()
execute_process(COMMAND ${KESTRION_PYTHON3} -c "import fontTools"
  RESULT_VARIABLE fonttools_missing OUTPUT_QUIET ERROR_QUIET)
if(fonttools_missing)
  message(FATAL_ERROR "Python's fontTools is missing: install the Debian package python3-fonttools")
endif()
set(extract ${CMAKE_SOURCE_DIR}/tools/font_gen/extract_face.py)
add_custom_command(OUTPUT ${fonts_dir}/${cjk_name}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${fonts_dir}
  COMMAND ${KESTRION_PYTHON3} ${extract} ${cjk_collection} "Noto Sans CJK SC" ${fonts_dir}/${cjk_name}
  DEPENDS ${cjk_collection} ${extract}
  COMMENT "Taking the face Noto Sans CJK SC out of the CJK collection")
list(APPEND KESTRION_FONT_FILES ${fonts_dir}/${cjk_name})

add_custom_target(kestrion_fonts DEPENDS ${KESTRION_FONT_FILES})
