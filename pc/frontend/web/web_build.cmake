# The web page's build with emcc (scripts/build-web sets it up). The resource generators are
# the native build tree's; AdPlug and libbinio come through pkg-config as natively, from the
# prefix scripts/build-web compiles them into.
if(NOT NATIVE_BUILD_DIR)
  message(FATAL_ERROR "the web build runs the generators of a native build tree: give -DNATIVE_BUILD_DIR=DIR")
endif()
foreach(tool fontgen hscgen psf2font screengen)
  add_executable(${tool} IMPORTED)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${NATIVE_BUILD_DIR}/tools/${tool}/${tool})
endforeach()
# A program's end (Halt, Ctrl-Break, a request) unwinds it as an exception, as natively.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
