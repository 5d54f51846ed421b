# Storage's insides are private by construction: a program outside storage that links
# tovrin_storage cannot include a header of the platform layer, by either name, nor one of
# storage's own, and can include a public one (so that the probe itself is known to build).
cmake_minimum_required(VERSION 3.16)
# Run by CTest (tests/storage/CMakeLists.txt), which names the exported targets and the build's
# generator, compiler and packages.
set(hidden system_calls.h platform/system_calls.h native_files.h listed_names.h load_order.h
    allocator_tuning.h)
set(shown master_list.h entry_batch.h file_system.h)
file(REMOVE_RECURSE ${WORK})
execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR}/privacy_probe -B ${WORK} -G ${GENERATOR}
        -DCMAKE_CXX_COMPILER=${COMPILER} -DQt6_DIR=${Qt6_DIR} -DTBB_DIR=${TBB_DIR}
        -DTOVRIN_STORAGE_TARGETS=${TARGETS} "-DPROBE_HEADERS=${hidden};${shown}"
    RESULT_VARIABLE configured OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT configured EQUAL 0)
    message(FATAL_ERROR "the probe's project does not configure:\n${output}")
endif()
foreach(header IN LISTS hidden shown)
    string(MAKE_C_IDENTIFIER "${header}" name)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} --target probe_${name}
        RESULT_VARIABLE built OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(header IN_LIST shown AND NOT built EQUAL 0)
        message(FATAL_ERROR "${header}, public, does not compile from outside storage:\n${output}")
    endif()
    # Not found is the one right reason for a hidden header to fail.
    if(header IN_LIST hidden
        AND (built EQUAL 0 OR NOT output MATCHES "${header}: No such file or directory"))
        message(FATAL_ERROR "${header} is reachable from outside storage:\n${output}")
    endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
