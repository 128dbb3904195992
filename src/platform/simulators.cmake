# Hardware settings (ZOLT.ini), the simulated parallel and USB drivers, and the backend factory.
target_sources(zolt_platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/HardwareSettings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimulatedParallelDriver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SimulatedUsbDriver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/BackendFactory.cpp
)
