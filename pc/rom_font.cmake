# The ROM font table, generated from Debian's console-data font at build time.
set(ROM_FONT_PSF /usr/share/consolefonts/default8x16.psf.gz CACHE FILEPATH "PSF1 8x16 font for the VGA ROM font")
if(NOT EXISTS ${ROM_FONT_PSF})
  message(FATAL_ERROR "ROM font ${ROM_FONT_PSF} not found: install the console-data package (scripts/install-deps)")
endif()
set(ROM_FONT_CPP ${CMAKE_CURRENT_BINARY_DIR}/rom_font_data.cpp)
add_custom_command(OUTPUT ${ROM_FONT_CPP}
                   COMMAND psf2font ${ROM_FONT_PSF} ${ROM_FONT_CPP}
                   DEPENDS psf2font ${ROM_FONT_PSF}
                   COMMENT "Generating the ROM font from ${ROM_FONT_PSF}"
                   VERBATIM)
target_sources(pc_machine PRIVATE ${ROM_FONT_CPP})
