# The built-in firmware package and its key.
#
# By default the build makes a development package with tessaro-fwpack (a
# synthetic image, product 26, version 1.1) under a development key. Supplying
# TESSARO_FIRMWARE_PACKAGE and TESSARO_FIRMWARE_KEY builds a real package in
# instead. The key is compiled into tessaro_engine as BTEAKey; the package sits in
# its own small library, tessaro_firmware_package, because the tool that makes
# it links tessaro_core.

set(TESSARO_FIRMWARE_PACKAGE "" CACHE FILEPATH
    "Firmware package (.zkf) to build in; empty makes a development package")
set(TESSARO_FIRMWARE_KEY "" CACHE STRING
    "Key of the firmware package: 32 hex digits, the 16 key bytes in order")

set(TESSARO_DEV_FIRMWARE_KEY "54657373617230446576654b65792031")
set(TESSARO_DEV_FIRMWARE_SIZE 213708)

if(TESSARO_FIRMWARE_PACKAGE AND NOT TESSARO_FIRMWARE_KEY)
    message(FATAL_ERROR "TESSARO_FIRMWARE_PACKAGE needs TESSARO_FIRMWARE_KEY, the key it was made with")
endif()
if(TESSARO_FIRMWARE_KEY)
    set(firmware_key "${TESSARO_FIRMWARE_KEY}")
else()
    set(firmware_key "${TESSARO_DEV_FIRMWARE_KEY}")
endif()
if(NOT firmware_key MATCHES "^[0-9A-Fa-f]+$")
    message(FATAL_ERROR "TESSARO_FIRMWARE_KEY must be 32 hex digits")
endif()
string(LENGTH "${firmware_key}" firmware_key_length)
if(NOT firmware_key_length EQUAL 32)
    message(FATAL_ERROR "TESSARO_FIRMWARE_KEY must be 32 hex digits")
endif()

# Four little-endian words from the 16 key bytes.
set(firmware_key_words "")
foreach(word RANGE 3)
    set(word_hex "")
    foreach(byte 3 2 1 0)
        math(EXPR at "${word} * 8 + ${byte} * 2")
        string(SUBSTRING "${firmware_key}" ${at} 2 byte_hex)
        string(APPEND word_hex "${byte_hex}")
    endforeach()
    list(APPEND firmware_key_words "0x${word_hex}u")
endforeach()
list(JOIN firmware_key_words ", " firmware_key_words)
set(firmware_generated_dir ${CMAKE_BINARY_DIR}/generated/firmware)
file(CONFIGURE OUTPUT ${firmware_generated_dir}/BTEAKeyValue.h
    CONTENT "#pragma once\n#define TESSARO_BTEA_KEY_WORDS ${firmware_key_words}\n")
target_include_directories(tessaro_engine PRIVATE ${firmware_generated_dir})

if(TESSARO_FIRMWARE_PACKAGE)
    get_filename_component(firmware_package "${TESSARO_FIRMWARE_PACKAGE}" ABSOLUTE)
    if(NOT EXISTS "${firmware_package}")
        message(FATAL_ERROR "TESSARO_FIRMWARE_PACKAGE ${firmware_package} does not exist")
    endif()
else()
    # Tests that know the development image compare against it.
    set_property(GLOBAL PROPERTY TESSARO_DEVELOPMENT_FIRMWARE ON)
    set(firmware_package ${CMAKE_BINARY_DIR}/firmware/TessaroFW.zkf)
    add_custom_command(
        OUTPUT ${firmware_package}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/firmware
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                $<TARGET_FILE:tessaro-fwpack>
                --synthetic ${TESSARO_DEV_FIRMWARE_SIZE} --product 26 --version 1.1
                --key ${firmware_key} --output ${firmware_package}
        DEPENDS tessaro-fwpack
        COMMENT "Making the development firmware package"
        VERBATIM)
endif()

set_source_files_properties(${firmware_package} PROPERTIES QT_RESOURCE_ALIAS TessaroFW.zkf)
add_library(tessaro_firmware_package STATIC ${PROJECT_SOURCE_DIR}/firmware/FirmwarePackage.cpp)
qt_add_resources(tessaro_firmware_package tessaro_firmware
    PREFIX /firmware
    FILES ${firmware_package})
target_link_libraries(tessaro_firmware_package PUBLIC Qt6::Core)
