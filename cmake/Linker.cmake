# Linking the programs against the static core is a large share of a build's
# time, and every build of make test links them again; lld does it several
# times faster than the default linker. Used when installed (make deps
# installs it); the default linker otherwise.
find_program(LUMARO_LLD NAMES ld.lld)
if(LUMARO_LLD)
  add_link_options(-fuse-ld=lld)
endif()
