# ProgramFont: glyph art in font/*.txt, compiled by tools/fontgen; the build also draws
# a code sheet and a text sample of the font for review.
set(FONT_ART
  ${CMAKE_CURRENT_SOURCE_DIR}/font/control.txt
  ${CMAKE_CURRENT_SOURCE_DIR}/font/ascii.txt
  ${CMAKE_CURRENT_SOURCE_DIR}/font/latin.txt
  ${CMAKE_CURRENT_SOURCE_DIR}/font/lines.txt
  ${CMAKE_CURRENT_SOURCE_DIR}/font/math.txt)
set(FONT_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/program_font.cpp)
set(FONT_SHEET ${CMAKE_CURRENT_BINARY_DIR}/program_font.png)
set(FONT_SAMPLE ${CMAKE_CURRENT_BINARY_DIR}/program_font_sample.png)
add_custom_command(
  OUTPUT ${FONT_SOURCE} ${FONT_SHEET} ${FONT_SAMPLE}
  COMMAND fontgen --out ${FONT_SOURCE} --sheet ${FONT_SHEET} --sample ${FONT_SAMPLE} ${FONT_ART}
  DEPENDS fontgen ${FONT_ART}
  COMMENT "Generating ProgramFont from the glyph art"
  VERBATIM)
list(APPEND RESOURCE_SOURCES ${FONT_SOURCE})
list(APPEND RESOURCE_PREVIEWS ${FONT_SHEET} ${FONT_SAMPLE})
