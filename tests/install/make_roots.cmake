# cmake -DBUILD=<build tree> -DOUT=<dir> -DCPACK=<cpack> -P make_roots.cmake: OUT/destdir holds
# cmake --install with DESTDIR and the prefix /usr, OUT/deb the Debian package cpack makes, unpacked.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${rc}\n${out}")
  endif()
endfunction()

file(REMOVE_RECURSE ${OUT})
run(${CMAKE_COMMAND} -E env DESTDIR=${OUT}/destdir ${CMAKE_COMMAND} --install ${BUILD} --prefix /usr)
run(${CPACK} -G DEB --config ${BUILD}/CPackConfig.cmake -B ${OUT}/package)
file(GLOB packages ${OUT}/package/*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} packages: ${packages}")
endif()
file(RENAME ${packages} ${OUT}/vortaxis.deb)
run(dpkg-deb -x ${OUT}/vortaxis.deb ${OUT}/deb)
