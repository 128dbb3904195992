# Run by cmake --install and CPack: writes panx.pc and panx-simulated.ini for the prefix given at
# install time, so an installed tree is right wherever it was installed.
# In: PANX_SOURCE_DIR, PANX_BINARY_DIR, PANX_VERSION and the GNUInstallDirs values PANX_LIBDIR,
# PANX_INCLUDEDIR, PANX_DATADIR (relative to the prefix, or absolute), and PANX_WRITE: the one
# file to write (panx.pc or panx-simulated.ini, each in its own install component).

# dir below base when relative (base is the prefix, or ${prefix} in panx.pc); as it is when absolute.
function(panx_dir out base dir)
    if(IS_ABSOLUTE "${dir}")
        set(${out} "${dir}" PARENT_SCOPE)
    else()
        set(${out} "${base}/${dir}" PARENT_SCOPE)
    endif()
endfunction()

panx_dir(libdir "${CMAKE_INSTALL_PREFIX}" "${PANX_LIBDIR}")
panx_dir(datadir "${CMAKE_INSTALL_PREFIX}" "${PANX_DATADIR}")
panx_dir(PANX_PC_LIBDIR "\${prefix}" "${PANX_LIBDIR}")
panx_dir(PANX_PC_INCLUDEDIR "\${prefix}" "${PANX_INCLUDEDIR}")

# In /usr the plain prefix: pkg-config drops -I/usr/include only when it reads exactly that, and a
# -I/usr/include breaks #include_next in C++ clients. Anywhere else the file locates itself.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(PANX_PC_PREFIX "/usr")
else()
    file(RELATIVE_PATH up "${libdir}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
    string(REGEX REPLACE "/$" "" up "${up}")
    set(PANX_PC_PREFIX "\${pcfiledir}/${up}")
endif()

set(PANX_SIM_FILES_DIR "${datadir}/panx/simulated")

string(MD5 key "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(stage "${PANX_BINARY_DIR}/install-time/${key}")
if(PANX_WRITE STREQUAL "panx.pc")
    configure_file("${PANX_SOURCE_DIR}/panx.pc.in" "${stage}/panx.pc" @ONLY)
    file(INSTALL DESTINATION "${libdir}/pkgconfig" TYPE FILE FILES "${stage}/panx.pc")
else()
    string(LENGTH "${PANX_SIM_FILES_DIR}/orvanta-sim.hex" longest)
    if(longest GREATER 79)
        message(WARNING "panx-simulated.ini: the simulator's paths under ${PANX_SIM_FILES_DIR} are longer "
                        "than the 79 characters panx.ini allows; install into a shorter prefix to use it.")
    endif()
    configure_file("${PANX_SOURCE_DIR}/sim/panx-simulated.ini.in" "${stage}/panx-simulated.ini" @ONLY)
    file(INSTALL DESTINATION "${datadir}/panx" TYPE FILE FILES "${stage}/panx-simulated.ini")
endif()
file(REMOVE_RECURSE "${stage}")
