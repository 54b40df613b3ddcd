# The installed layout of the Debian packages (file system hierarchy):
# programs in /usr/bin, the private library, the QML module and the IM
# server's modules in /usr/lib/<triplet>/velmo, data in /usr/share/velmo.
# The packages always install under /usr, whatever this build's prefix, so
# the folders are spelled out rather than taken from GNUInstallDirs (whose
# library folder follows the prefix).
set(VELMO_INSTALL_BINDIR bin)
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(VELMO_INSTALL_PRIVATE_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/velmo)
else()
  set(VELMO_INSTALL_PRIVATE_DIR lib/velmo)
endif()
set(VELMO_INSTALL_QML_DIR ${VELMO_INSTALL_PRIVATE_DIR}/qml)
set(VELMO_INSTALL_DATA_DIR share/velmo)

# The programs find the private folders relative to their own folder, so that
# packages unpacked into any root (dpkg -x) find their own files, and the
# loader finds the private library through $ORIGIN, never LD_LIBRARY_PATH.
file(RELATIVE_PATH VELMO_BIN_TO_PRIVATE_DIR /usr/${VELMO_INSTALL_BINDIR} /usr/${VELMO_INSTALL_PRIVATE_DIR})
file(RELATIVE_PATH VELMO_BIN_TO_QML_DIR /usr/${VELMO_INSTALL_BINDIR} /usr/${VELMO_INSTALL_QML_DIR})
file(RELATIVE_PATH VELMO_BIN_TO_DATA_DIR /usr/${VELMO_INSTALL_BINDIR} /usr/${VELMO_INSTALL_DATA_DIR})
set(VELMO_INSTALL_RPATH "$ORIGIN/${VELMO_BIN_TO_PRIVATE_DIR}")
