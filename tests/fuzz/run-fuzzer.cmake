# Runs one fuzz target for a while over its seed corpus; new inputs go to
# the work corpus in the build tree, a crashing input beside it.
# -DFUZZER -DSEEDS -DWORK -DSECONDS [-DDICT]; VEX_FUZZ_SECONDS in the
# environment sets the time instead.
if(DEFINED ENV{VEX_FUZZ_SECONDS})
  set(SECONDS $ENV{VEX_FUZZ_SECONDS})
endif()
file(MAKE_DIRECTORY ${WORK})
set(args -max_total_time=${SECONDS} -seed=1 -timeout=20 -rss_limit_mb=2048 -print_final_stats=1
         -artifact_prefix=${WORK}/)
if(DICT)
  list(APPEND args -dict=${DICT})
endif()
execute_process(COMMAND ${FUZZER} ${args} ${WORK} ${SEEDS} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${FUZZER} found a failing input (exit ${rc}); it is kept in ${WORK}")
endif()
