# Warnings are on for every target of ours, and kept clean.
function(lumaro_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wimplicit-fallthrough -Wmissing-declarations
    $<$<COMPILE_LANGUAGE:CXX>:-Wsuggest-override>)
endfunction()
