# Fails when the product binary carries any class of the simulator.
# Arguments: -DNM=<nm> -DBINARY=<file> -DCLASSES=<a;b;...> -DPRESENT=<a class that must be there>
execute_process(COMMAND ${NM} -C ${BINARY}
    OUTPUT_VARIABLE symbols RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${BINARY}: ${errors}")
endif()
# A class the binary must have, so that an empty or stripped listing cannot pass.
if(NOT symbols MATCHES "${PRESENT}::")
    message(FATAL_ERROR "No ${PRESENT} symbols in ${BINARY}: the listing is not usable")
endif()
set(found "")
foreach(class ${CLASSES})
    if(symbols MATCHES "[^A-Za-z0-9_]${class}::")
        list(APPEND found ${class})
    endif()
endforeach()
if(found)
    message(FATAL_ERROR "${BINARY} carries simulator code: ${found}")
endif()
message(STATUS "No simulator class in ${BINARY}")
