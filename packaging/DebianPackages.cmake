# The Debian packages that scripts/package builds (configured with ZOLT_DEBIAN_PACKAGE=ON): one
# package per install component, with the copyright, changelog and control data Debian asks for.
#   zolt                 the program, its launcher, examples, udev rule, desktop entry, manual page
#   libpanx1             the camera library's run-time part (libpanx.so.1)
#   libpanx-dev          what a client builds with: panx.h, the libpanx.so link, panx.pc
#   panx-tools           panx-capture, the simulated camera's files and the camera's udev rule
#   python3-zolt-client  the zolt_client module and zoltctl
#   indi-zolt            the INDI drivers indi_zolt and indi_panx_ccd (when ZOLT_INDI is on)

option(ZOLT_DEBIAN_PACKAGE
       "Install for the Debian packages: the Python client and each package's copyright and changelog" OFF)
# The maintainer's settings: scripts/package fills them from ZOLT_MAINTAINER, ZOLT_COPYRIGHT,
# ZOLT_LICENSE and ZOLT_LICENSE_TEXT when these are set.
set(ZOLT_PACKAGE_MAINTAINER "ZOLT developers <zolt@localhost>"
    CACHE STRING "The packages' Maintainer field and changelog signature: Name <address>")
set(ZOLT_PACKAGE_RELEASE 1 CACHE STRING "The Debian revision: the packages' version is ${PROJECT_VERSION}-<revision>")
set(ZOLT_COPYRIGHT "2026 Quillvarek" CACHE STRING "The years and holders of the copyright file (as the About box)")
# The source states no licence yet; the copyright file says so until the maintainer sets one.
set(ZOLT_LICENSE "other" CACHE STRING "The licence's short name in the copyright file (DEP-5)")
set(ZOLT_LICENSE_TEXT
    "The authors have not stated a licence for ZOLT and libpanx yet. Until they do, ask the maintainer before copying, changing or passing them on."
    CACHE STRING "The licence text in the copyright file (one paragraph)")

set(ZOLT_PACKAGES zolt libpanx1 libpanx-dev panx-tools python3-zolt-client)
# Debian names the INDI drivers of other projects indi-<name>.
set(ZOLT_CHANGELOG_INDI "")
if(ZOLT_INDI)
    list(APPEND ZOLT_PACKAGES indi-zolt)
    set(ZOLT_CHANGELOG_INDI
        "\n  * The INDI drivers indi_zolt and indi_panx_ccd in indi-zolt, with their\n    manual pages and the description file INDI clients list them from.")
endif()
set(ZOLT_DEB_VERSION ${PROJECT_VERSION}-${ZOLT_PACKAGE_RELEASE})

if(ZOLT_DEBIAN_PACKAGE)
    # The client as Debian's Python finds it, and zoltctl beside the other commands.
    install(FILES ${PROJECT_SOURCE_DIR}/python/zolt_client.py DESTINATION lib/python3/dist-packages
            COMPONENT python3-zolt-client)
    install(PROGRAMS deb/zoltctl DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT python3-zolt-client)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/zoltctl.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT python3-zolt-client)

    # Every package carries the copyright file and the Debian changelog in its own doc folder.
    # Configured texts are folded to the 79 columns of a control file paragraph.
    string(REPLACE ";" "<semicolon>" words "${ZOLT_LICENSE_TEXT}")
    string(REGEX REPLACE "[ \t\r\n]+" ";" words "${words}")
    set(ZOLT_LICENSE_TEXT_FOLDED "")
    set(line "")
    foreach(word IN LISTS words)
        string(LENGTH "${line} ${word}" length)
        if(line AND length GREATER 78)
            string(APPEND ZOLT_LICENSE_TEXT_FOLDED "${line}\n ")
            set(line "${word}")
        elseif(line)
            string(APPEND line " ${word}")
        else()
            set(line "${word}")
        endif()
    endforeach()
    string(APPEND ZOLT_LICENSE_TEXT_FOLDED "${line}")
    string(REPLACE "<semicolon>" ";" ZOLT_LICENSE_TEXT_FOLDED "${ZOLT_LICENSE_TEXT_FOLDED}")
    configure_file(deb/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/deb/copyright @ONLY)
    configure_file(deb/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/deb/changelog @ONLY)
    add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/deb/changelog.Debian.gz
        COMMAND ${ZOLT_GZIP} -9nc ${CMAKE_CURRENT_BINARY_DIR}/deb/changelog > ${CMAKE_CURRENT_BINARY_DIR}/deb/changelog.Debian.gz
        DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/deb/changelog VERBATIM)
    add_custom_target(zolt_debian_changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/deb/changelog.Debian.gz)
    foreach(package IN LISTS ZOLT_PACKAGES)
        install(FILES ${CMAKE_CURRENT_BINARY_DIR}/deb/copyright ${CMAKE_CURRENT_BINARY_DIR}/deb/changelog.Debian.gz
                DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${package})
        # The packages are not uploaded to Debian, so there is no ITP bug for the changelog to close.
        file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/deb/overrides/${package}
             CONTENT "# Not uploaded to Debian: there is no ITP bug to close.\n${package}: initial-upload-closes-no-bugs\n")
        install(FILES ${CMAKE_CURRENT_BINARY_DIR}/deb/overrides/${package}
                DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT ${package})
    endforeach()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${ZOLT_PACKAGES})
set(CPACK_PACKAGE_NAME zolt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZOLT_PACKAGE_RELEASE})
set(CPACK_PACKAGE_CONTACT "${ZOLT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE zolt)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Run-time dependencies as dpkg-shlibdeps finds them; libpanx.so.1 is found in the build, and its
# package is named explicitly below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/camera)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(deb ${CMAKE_CURRENT_SOURCE_DIR}/deb)
set(CPACK_POST_BUILD_SCRIPTS ${deb}/DropLdconfigCalls.cmake)

set(CPACK_DEBIAN_ZOLT_PACKAGE_NAME zolt)
set(CPACK_DEBIAN_ZOLT_PACKAGE_SECTION science)
# The mirror picture's labels and legend are drawn in DejaVu Sans.
set(CPACK_DEBIAN_ZOLT_PACKAGE_RECOMMENDS fonts-dejavu-core)
set(CPACK_DEBIAN_ZOLT_PACKAGE_SUGGESTS "python3-zolt-client")
if(ZOLT_INDI)
    string(APPEND CPACK_DEBIAN_ZOLT_PACKAGE_SUGGESTS ", indi-zolt")
endif()
# postinst, postrm: the udev rules take effect for devices already plugged in.
set(CPACK_DEBIAN_ZOLT_PACKAGE_CONTROL_EXTRA ${deb}/postinst ${deb}/postrm)
set(CPACK_DEBIAN_ZOLT_DESCRIPTION "deformable-mirror control program
zolt shapes a deformable mirror of up to 1000 actuators through high-voltage
drivers on USB or the parallel port. It starts on simulated drivers, so it
can be tried without hardware, and a script socket lets programs drive it,
also without a window (zolt --headless).")

set(CPACK_DEBIAN_LIBPANX1_PACKAGE_NAME libpanx1)
set(CPACK_DEBIAN_LIBPANX1_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBPANX1_PACKAGE_RECOMMENDS panx-tools)
# triggers: ldconfig learns of libpanx.so.1; symbols: the exports with the version that brought each.
set(CPACK_DEBIAN_LIBPANX1_PACKAGE_CONTROL_EXTRA ${deb}/triggers ${deb}/symbols)
set(CPACK_DEBIAN_LIBPANX1_DESCRIPTION "library for the Orvanta USB camera
libpanx drives the Orvanta camera: firmware download, frame capture, quad
detection and the other modes of the device, through a plain C interface.
.
This package holds the run-time library.")

set(CPACK_DEBIAN_LIBPANX-DEV_PACKAGE_NAME libpanx-dev)
set(CPACK_DEBIAN_LIBPANX-DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBPANX-DEV_PACKAGE_DEPENDS "libpanx1 (= ${ZOLT_DEB_VERSION})")
set(CPACK_DEBIAN_LIBPANX-DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_LIBPANX-DEV_DESCRIPTION "library for the Orvanta USB camera (development files)
libpanx drives the Orvanta camera: firmware download, frame capture, quad
detection and the other modes of the device, through a plain C interface.
.
This package holds what a client builds with: the header panx.h, the
libpanx.so link and panx.pc for pkg-config.")

set(CPACK_DEBIAN_PANX-TOOLS_PACKAGE_NAME panx-tools)
set(CPACK_DEBIAN_PANX-TOOLS_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PANX-TOOLS_PACKAGE_DEPENDS "libpanx1 (= ${ZOLT_DEB_VERSION})")
set(CPACK_DEBIAN_PANX-TOOLS_PACKAGE_CONTROL_EXTRA ${deb}/postinst ${deb}/postrm)
set(CPACK_DEBIAN_PANX-TOOLS_DESCRIPTION "tools and simulated device for the Orvanta USB camera
panx-capture opens the Orvanta camera, captures frames and writes them as PGM
images. The package also holds the files of the simulated camera, with the
panx.ini that selects it (/usr/share/panx/panx-simulated.ini), and the udev
rule that gives the plugdev group access to the camera.")

set(CPACK_DEBIAN_PYTHON3-ZOLT-CLIENT_PACKAGE_NAME python3-zolt-client)
set(CPACK_DEBIAN_PYTHON3-ZOLT-CLIENT_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON3-ZOLT-CLIENT_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON3-ZOLT-CLIENT_PACKAGE_DEPENDS "python3:any (>= 3.9)")
set(CPACK_DEBIAN_PYTHON3-ZOLT-CLIENT_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PYTHON3-ZOLT-CLIENT_PACKAGE_RECOMMENDS zolt)
# postinst, prerm: the byte-compiled files come and go with the package.
set(CPACK_DEBIAN_PYTHON3-ZOLT-CLIENT_PACKAGE_CONTROL_EXTRA ${deb}/python3-zolt-client/postinst
    ${deb}/python3-zolt-client/prerm)
set(CPACK_DEBIAN_PYTHON3-ZOLT-CLIENT_DESCRIPTION "Python client and zoltctl tool for the zolt mirror program
The zolt_client module drives a running zolt through its script socket:
choose mirror and driver, set voltages, patterns and Zernike aberrations,
read the state. zoltctl does the same from the command line.")

# indi_zolt drives the zolt of the same machine through its script socket and starts
# zolt --headless when none runs; the drivers are served by indiserver (indi-bin).
set(CPACK_DEBIAN_INDI-ZOLT_PACKAGE_NAME indi-zolt)
set(CPACK_DEBIAN_INDI-ZOLT_PACKAGE_SECTION science)
set(CPACK_DEBIAN_INDI-ZOLT_PACKAGE_DEPENDS "libpanx1 (= ${ZOLT_DEB_VERSION}), zolt (= ${ZOLT_DEB_VERSION})")
set(CPACK_DEBIAN_INDI-ZOLT_PACKAGE_RECOMMENDS indi-bin)
set(CPACK_DEBIAN_INDI-ZOLT_DESCRIPTION "INDI drivers for the zolt mirror program and the Orvanta camera
indi_zolt makes the deformable mirror of zolt an INDI device: mirror and
driver choice, voltage limit, voltages, control groups, patterns, Zernike
terms and the waveform generator, with every rule of zolt kept. It drives the
running zolt, or starts zolt --headless itself. indi_panx_ccd makes the
Orvanta camera an INDI CCD that sends its frames as FITS images.
.
Both run under indiserver, so that INDI clients such as KStars/Ekos and other
indiservers on the network can reach them. INDI has no authentication: keep
indiserver's port to the lab network or the loopback.")

# Always /usr (a package never installs into /usr/local), through DESTDIR, so that files written
# at install time name the package's paths, not the staging folder. scripts/package configures
# with the same prefix, so GNUInstallDirs picks the multiarch library folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
