# The page doorhost --web serves, built into doorhost_core as constant data (bbs/web_files.h): the page, the
# terminal (xterm.js from the npm packages), the theme of the VGA's colours and a web font of its glyphs.
set(WEB_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/web)
set(WEB_BUILD ${CMAKE_CURRENT_BINARY_DIR}/web)
file(MAKE_DIRECTORY ${WEB_BUILD})

# FontForge's Python module (Debian's python3-fontforge) is that of the system's Python.
find_program(FONTFORGE_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(FONTFORGE_PYTHON)
  execute_process(COMMAND ${FONTFORGE_PYTHON} -c "import fontforge" RESULT_VARIABLE no_fontforge
                  OUTPUT_QUIET ERROR_QUIET)
endif()
if(NOT FONTFORGE_PYTHON OR no_fontforge)
  message(FATAL_ERROR "FontForge's Python module not found: install python3-fontforge (scripts/install-deps)")
endif()

add_custom_command(OUTPUT ${WEB_BUILD}/vga_glyphs.txt ${WEB_BUILD}/vga_colours.js
                   COMMAND vga_look ${WEB_BUILD}/vga_glyphs.txt ${WEB_BUILD}/vga_colours.js
                   DEPENDS vga_look
                   COMMENT "Taking the glyphs and colours of the stand-in VGA"
                   VERBATIM)
# SOURCE_DATE_EPOCH: the font's time stamps, so that the same glyphs make the same file
add_custom_command(OUTPUT ${WEB_BUILD}/vga.woff2
                   COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
                           ${FONTFORGE_PYTHON} ${PROJECT_SOURCE_DIR}/tools/webfont/make_webfont.py
                           ${WEB_BUILD}/vga_glyphs.txt ${WEB_BUILD}/vga.woff2
                   DEPENDS ${WEB_BUILD}/vga_glyphs.txt ${PROJECT_SOURCE_DIR}/tools/webfont/make_webfont.py
                   COMMENT "Making the web font of the VGA's glyphs"
                   VERBATIM)

set(WEB_PAGE_FILES index.html door.js door.css favicon.svg)
set(web_args /=${WEB_SOURCE}/index.html /xterm.mjs=${NODE_MODULES}/@xterm/xterm/lib/xterm.mjs
             /xterm.css=${NODE_MODULES}/@xterm/xterm/css/xterm.css /vga_colours.js=${WEB_BUILD}/vga_colours.js
             /vga.woff2=${WEB_BUILD}/vga.woff2)
set(web_depends ${WEB_BUILD}/vga_colours.js ${WEB_BUILD}/vga.woff2 ${PROJECT_BINARY_DIR}/npm/installed.stamp)
foreach(f ${WEB_PAGE_FILES})
  if(NOT f STREQUAL index.html)
    list(APPEND web_args /${f}=${WEB_SOURCE}/${f})
  endif()
  list(APPEND web_depends ${WEB_SOURCE}/${f})
endforeach()
add_custom_command(OUTPUT ${WEB_BUILD}/web_files_data.cpp
                   COMMAND embedfiles ${WEB_BUILD}/web_files_data.cpp ${web_args}
                   DEPENDS embedfiles ${web_depends}
                   COMMENT "Building the web page's files into doorhost"
                   VERBATIM)
target_sources(doorhost_core PRIVATE web_files.cpp ${WEB_BUILD}/web_files_data.cpp)
# each file one string literal, a large one longer than the 64 KiB a compiler must take (GCC and Clang take it)
set_source_files_properties(${WEB_BUILD}/web_files_data.cpp PROPERTIES COMPILE_OPTIONS -Wno-overlength-strings)
add_dependencies(doorhost_core npm_packages)
