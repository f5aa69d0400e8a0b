# Runs qmllint over the interface files and fails on any warning.
#   cmake -DQMLLINT=<qmllint> -DQML_DIR=<dir with the .qml files> -P qmllint.cmake
# Two passes: every file with the directory's .qmllint.ini (which leaves out
# the types registered from C++), then, with every category on, each file that
# imports none of those types.
file(GLOB qml_files "${QML_DIR}/*.qml")
if(NOT qml_files)
    message(FATAL_ERROR "no .qml files in ${QML_DIR}")
endif()

set(strict_files "")
foreach(file ${qml_files})
    file(STRINGS "${file}" cpp_imports
         REGEX "^import (MIDI|ConnectedDevices|Scripts|Session|TSRSyntaxHighlighter|MessageLogs)( |$)")
    if(NOT cpp_imports)
        list(APPEND strict_files "${file}")
    endif()
endforeach()

function(run_qmllint what)
    execute_process(COMMAND "${QMLLINT}" ${ARGN}
                    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0 OR out MATCHES "Warning:")
        message(FATAL_ERROR "qmllint (${what}) reports:\n${out}")
    endif()
endfunction()

# Qt 6.8's qmllint also reports each property set on those types as missing
# (Qt 6.4's counts that as the type error already turned off).
execute_process(COMMAND "${QMLLINT}" --help OUTPUT_VARIABLE help ERROR_QUIET)
set(cpp_type_options "")
if(help MATCHES "--missing-property")
    set(cpp_type_options --missing-property disable)
endif()

run_qmllint("all files" ${cpp_type_options} ${qml_files})
run_qmllint("all categories" --ignore-settings ${strict_files})
