# At install time: the systemd units with the programs' installed paths, in <prefix>/lib/systemd/system
# (which systemd reads for /usr and /usr/local), and the logrotate snippet in /etc for the prefix /usr,
# else in <prefix>/etc.
set(BINDIR "${CMAKE_INSTALL_PREFIX}/${VORTAXIS_BIN_DIR}")
configure_file("${VORTAXIS_PACKAGING_SOURCE}/systemd/vortaxis.service.in"
               "${VORTAXIS_PACKAGING_BINARY}/systemd/vortaxis.service" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system" TYPE FILE
     FILES "${VORTAXIS_PACKAGING_BINARY}/systemd/vortaxis.service" "${VORTAXIS_PACKAGING_SOURCE}/systemd/vortaxis.socket")
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(etc /etc)
else()
  set(etc "${CMAKE_INSTALL_PREFIX}/etc")
endif()
file(INSTALL DESTINATION "${etc}/logrotate.d" TYPE FILE FILES "${VORTAXIS_PACKAGING_SOURCE}/logrotate/vortaxis")
