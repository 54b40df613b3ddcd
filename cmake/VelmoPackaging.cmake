# Install rules and the Debian packages built from them with CPack
# (scripts/package; `cpack -G DEB` in a build folder):
#
#   velmo-chatroom  the desktop side: VelmoLive and VelmoChatRoom in /usr/bin,
#                   the IM library and the QML video module (with its plug-in)
#                   in /usr/lib/<triplet>/velmo, the emoticon packages in
#                   /usr/share/velmo, the menu entry, AppStream metadata, icons.
#   velmo-server    the platform service, our IM server modules (compiled),
#                   the IM server's configuration template and word list, the
#                   service's pages, and its systemd unit.
#
# The programs' library dependencies are computed by dpkg-shlibdeps; listed
# by hand are only what they load at run time (QML modules, multimedia and
# SQL plug-ins) and the servers they work with.
#
# Lintian warnings kept (scripts/package prints lintian's full report):
#   initial-upload-closes-no-bugs  the changelog's first entry closes no
#                                  Debian bug: the packages are the project's
#                                  own, not an upload to Debian.
# Below warnings (lintian -I): hardening-no-bindnow and -no-fortify-functions
# (the project's own compiler flags, not dpkg-buildflags'), .comment sections,
# the service's HTML pages under /usr/share/velmo (served, not documentation).
include_guard(GLOBAL)

# CPack installs what the packages hold and nothing more: it must not build
# every target first (a test build has hundreds). scripts/package and the
# package test build the packaged targets themselves.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(VELMO_DESKTOP_ID localhost.velmo.VelmoLive)
# The day the version in project() was released: AppStream's release entry.
set(VELMO_RELEASE_DATE 2026-12-14)
set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_out ${CMAKE_BINARY_DIR}/packaging)

# --- desktop side -----------------------------------------------------------
install(TARGETS VelmoLive VelmoChatRoom RUNTIME DESTINATION ${VELMO_INSTALL_BINDIR} COMPONENT desktop)
install(TARGETS imsdk LIBRARY DESTINATION ${VELMO_INSTALL_PRIVATE_DIR} COMPONENT desktop NAMELINK_SKIP)
install(TARGETS qtmediadecoderplugin LIBRARY DESTINATION ${VELMO_INSTALL_QML_DIR}/QtMediaDecoder COMPONENT desktop)
install(FILES ${PROJECT_SOURCE_DIR}/platform/qtmediadecoder/qmldir ${PROJECT_SOURCE_DIR}/platform/qtmediadecoder/MediaVideo.qml
  DESTINATION ${VELMO_INSTALL_QML_DIR}/QtMediaDecoder COMPONENT desktop)
install(DIRECTORY ${VELMO_STAGE_DIR}/emoticons/ DESTINATION ${VELMO_INSTALL_DATA_DIR}/emoticons COMPONENT desktop)

install(FILES ${packaging_dir}/${VELMO_DESKTOP_ID}.desktop DESTINATION share/applications COMPONENT desktop)
configure_file(${packaging_dir}/${VELMO_DESKTOP_ID}.metainfo.xml.in ${packaging_out}/${VELMO_DESKTOP_ID}.metainfo.xml @ONLY)
install(FILES ${packaging_out}/${VELMO_DESKTOP_ID}.metainfo.xml DESTINATION share/metainfo COMPONENT desktop)

# The menu icon: the window's own icon, taken out of its .ico at each size.
find_program(VELMO_CONVERT convert)
if(NOT VELMO_CONVERT)
  message(STATUS "ImageMagick convert not found: the packages' menu entry gets no icon")
endif()
set(icon_files)
set(icon_index 0)
foreach(size 16 32 48 64)
  set(icon ${packaging_out}/icons/${size}x${size}/${VELMO_DESKTOP_ID}.png)
  if(VELMO_CONVERT)
    add_custom_command(OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}/icons/${size}x${size}
      COMMAND ${VELMO_CONVERT} ${PROJECT_SOURCE_DIR}/qml/window/ChatRoom.ico[${icon_index}] -strip ${icon}
      DEPENDS ${PROJECT_SOURCE_DIR}/qml/window/ChatRoom.ico
      VERBATIM)
    list(APPEND icon_files ${icon})
    install(FILES ${icon} DESTINATION share/icons/hicolor/${size}x${size}/apps COMPONENT desktop)
  endif()
  math(EXPR icon_index "${icon_index} + 1")
endforeach()

# --- server side ------------------------------------------------------------
install(TARGETS velmo-platform-api RUNTIME DESTINATION ${VELMO_INSTALL_BINDIR} COMPONENT server)
install(FILES ${VELMO_EJABBERD_EBIN_DIR}/mod_velmo.beam ${VELMO_EJABBERD_EBIN_DIR}/velmo_lost_rooms.beam
  ${VELMO_EJABBERD_EBIN_DIR}/velmo_members.beam ${VELMO_EJABBERD_EBIN_DIR}/mod_velmo_sender_archive.beam
  ${VELMO_EJABBERD_EBIN_DIR}/mod_velmo_pace.beam
  ${VELMO_EJABBERD_EBIN_DIR}/mod_velmo_admission.beam
  ${VELMO_EJABBERD_EBIN_DIR}/velmo_kept_messages.beam
  ${VELMO_EJABBERD_EBIN_DIR}/mod_muc_member_rows.beam
  ${VELMO_EJABBERD_EBIN_DIR}/mod_velmo_lean_sessions.beam
  ${VELMO_EJABBERD_EBIN_DIR}/velmo_room_archive_reads.beam
  ${VELMO_EJABBERD_EBIN_DIR}/mod_velmo_room_delivery.beam
  ${VELMO_EJABBERD_EBIN_DIR}/velmo_room_relay.beam
  ${VELMO_EJABBERD_EBIN_DIR}/mod_muc_keyed_online.beam
  ${VELMO_EJABBERD_EBIN_DIR}/velmo_registered_nicks.beam
  ${VELMO_EJABBERD_EBIN_DIR}/velmo_join_sessions.beam
  DESTINATION ${VELMO_INSTALL_PRIVATE_DIR}/ejabberd/ebin COMPONENT server)
install(FILES ${PROJECT_SOURCE_DIR}/devstack/ejabberd/ejabberd.yml.in ${PROJECT_SOURCE_DIR}/devstack/ejabberd/banned-words.txt
  DESTINATION ${VELMO_INSTALL_DATA_DIR}/ejabberd COMPONENT server)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/devstack/platform-api/www/ DESTINATION ${VELMO_INSTALL_DATA_DIR}/platform-api/www
  COMPONENT server)
# The screenshot the AppStream metadata names, served among the pages.
install(FILES ${PROJECT_SOURCE_DIR}/docs/screenshot.png DESTINATION ${VELMO_INSTALL_DATA_DIR}/platform-api/www/img
  COMPONENT server)
# Under /usr, where merged-/usr systems (Debian 12 on) look first.
install(FILES ${packaging_dir}/velmo-platform-api.service DESTINATION lib/systemd/system COMPONENT server)
install(FILES ${packaging_dir}/platform-api.ini DESTINATION share/doc/velmo-server/examples COMPONENT server)

# --- both: the copyright file and a compressed changelog (Debian policy) ----
set(changelog_gz ${packaging_out}/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND gzip -9 -n -c ${packaging_dir}/changelog > ${changelog_gz}
  DEPENDS ${packaging_dir}/changelog)
# Manual pages, compressed as Debian keeps them.
set(manual_pages)
foreach(page VelmoLive:desktop VelmoChatRoom:desktop velmo-platform-api:server)
  string(REPLACE ":" ";" page ${page})
  list(GET page 0 program)
  list(GET page 1 component)
  set(page_gz ${packaging_out}/man/${program}.1.gz)
  add_custom_command(OUTPUT ${page_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_out}/man
    COMMAND gzip -9 -n -c ${packaging_dir}/man/${program}.1 > ${page_gz}
    DEPENDS ${packaging_dir}/man/${program}.1)
  install(FILES ${page_gz} DESTINATION share/man/man1 COMPONENT ${component})
  list(APPEND manual_pages ${page_gz})
endforeach()
add_custom_target(velmo_package_files DEPENDS ${changelog_gz} ${icon_files} ${manual_pages})
foreach(component desktop server)
  set(package velmo-${component})
  if(component STREQUAL desktop)
    set(package velmo-chatroom)
  endif()
  install(FILES ${packaging_dir}/copyright ${changelog_gz} DESTINATION share/doc/${package} COMPONENT ${component})
endforeach()

# --- CPack ------------------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "VelmoChatRoom developers")
set(CPACK_PACKAGE_CONTACT "VelmoChatRoom developers <dev@velmo.localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL desktop server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SOURCE velmo)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs stripped, their debugging information split into -dbgsym
# packages (CPack strips what it splits): crash reports symbolize from it
# once installed.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# Files owned by root whatever the building user's umask.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME velmo-chatroom)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION net)
# CPack indents the description's further lines itself.
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION "chat-group window of the Velmo live-streaming client
VelmoChatRoom shows the chat groups of the Velmo live-streaming platform:
one window per group, with history, pictures, emoticons, link and video
cards, mentions and moderation. VelmoLive, the parent client, starts it
and logs it in.")
# Loaded at run time, so not found by dpkg-shlibdeps: the QML modules the
# windows import, Qt's multimedia back end and the decoders videos need.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS
  "qml-module-qtquick2, qml-module-qtquick-window2, qml-module-qtquick-controls2, qml-module-qtquick-dialogs, qml-module-qtgraphicaleffects, qml-module-qtmultimedia, libqt5multimedia5-plugins, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
# The windows' Chinese texts need a CJK font; videos in H.264 the libav decoders.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, gstreamer1.0-libav")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME velmo-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "platform service and IM server modules of Velmo
The server side of the Velmo live-streaming platform's chat groups: the
platform API service (logins, tokens, group information, moderation), a
systemd unit for it, the IM server's group module compiled for the
packaged ejabberd, and that server's configuration template.")
# The IM server our modules are compiled for, its database drivers, and the
# SQL drivers the service loads at run time.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS
  "ejabberd (>= 23.01), erlang-p1-pgsql, erlang-p1-sqlite3, libqt5sql5-psql, libqt5sql5-sqlite, openssl")
set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS "postgresql")

include(CPack)
