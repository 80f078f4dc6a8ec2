# Runs one fuzz target for SECONDS over its seeds and its regression cases
# (every file of both is run once first); new inputs go to a fresh WORK
# folder, never into the source tree, and so does the input of a fault.
# cmake -DFUZZER=... -DWORK=... -DSEEDS=... -DREGRESSIONS=... -DSECONDS=... -P RunFuzz.cmake

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus")
set(folders "${WORK}/corpus")
foreach(folder IN ITEMS "${SEEDS}" "${REGRESSIONS}")
    if(IS_DIRECTORY "${folder}")
        list(APPEND folders "${folder}")
    endif()
endforeach()

execute_process(
    COMMAND "${FUZZER}" -max_total_time=${SECONDS} -timeout=30 -print_final_stats=1
            "-artifact_prefix=${WORK}/" ${folders}
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${FUZZER} found a fault (exit ${result}); its input is in ${WORK}")
endif()
