# LUMARO_SANITIZE=address builds everything with ASan+UBSan, stopping at the
# first report; LUMARO_SANITIZE=thread builds with TSan for the thread tests.
# Their reports need file and line, not variables: line tables only (-g1)
# make these builds, and their links, much lighter than full debug data.
if(LUMARO_SANITIZE)
  add_compile_options(-g1)
endif()
if(LUMARO_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(LUMARO_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(LUMARO_SANITIZE)
  message(FATAL_ERROR "LUMARO_SANITIZE must be empty, 'address' or 'thread'")
endif()

# The fuzz build instruments every library of ours for coverage.
if(LUMARO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
