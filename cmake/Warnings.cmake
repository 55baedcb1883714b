# Warnings are on for every target of ours, and kept clean; CI builds turn
# them into errors (LUMARO_WERROR, set by the Makefile when CI=true).
option(LUMARO_WERROR "Treat warnings as errors" OFF)
function(lumaro_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wimplicit-fallthrough -Wmissing-declarations
    $<$<COMPILE_LANGUAGE:CXX>:-Wsuggest-override>
    $<$<BOOL:${LUMARO_WERROR}>:-Werror>)
endfunction()
