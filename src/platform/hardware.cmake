# The real parallel-port and USB backends (ppdev, direct port I/O, libusb).
target_sources(zolt_platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/PpdevPort.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DirectPort.cpp
    ${CMAKE_CURRENT_LIST_DIR}/LibusbBackend.cpp
)
target_link_libraries(zolt_platform PUBLIC PkgConfig::LIBUSB)
