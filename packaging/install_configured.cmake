# At install time, the files that name installed paths, with the prefix they are installed under: the
# systemd units in <prefix>/lib/systemd/system (which systemd reads for /usr and /usr/local) with the
# service's user in <prefix>/lib/sysusers.d, the man pages, and the logrotate snippet in /etc for the
# prefix /usr, else in <prefix>/etc.
set(BINDIR_FULL "${CMAKE_INSTALL_PREFIX}/${VORTAXIS_BIN_DIR}")
set(VORTAXIS_MODULE_DIR_FULL "${CMAKE_INSTALL_PREFIX}/${VORTAXIS_MODULE_DIR}")
set(VORTAXIS_DATA_DIR_FULL "${CMAKE_INSTALL_PREFIX}/${VORTAXIS_DATA_DIR}")
set(out "${VORTAXIS_PACKAGING_BINARY}/configured")
configure_file("${VORTAXIS_PACKAGING_SOURCE}/systemd/vortaxis.service.in" "${out}/vortaxis.service" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system" TYPE FILE
     FILES "${out}/vortaxis.service" "${VORTAXIS_PACKAGING_SOURCE}/systemd/vortaxis.socket")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/sysusers.d" TYPE FILE
     FILES "${VORTAXIS_PACKAGING_SOURCE}/sysusers/vortaxis.conf")
foreach(page apply.1 doorhost.8)
  configure_file("${VORTAXIS_PACKAGING_SOURCE}/man/${page}.in" "${out}/${page}" @ONLY)
  string(REGEX MATCH "[0-9]$" section ${page})
  file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${VORTAXIS_MAN_DIR}/man${section}" TYPE FILE FILES "${out}/${page}")
endforeach()
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(etc /etc)
else()
  set(etc "${CMAKE_INSTALL_PREFIX}/etc")
endif()
file(INSTALL DESTINATION "${etc}/logrotate.d" TYPE FILE FILES "${VORTAXIS_PACKAGING_SOURCE}/logrotate/vortaxis")
