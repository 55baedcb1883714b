# The bash completion of lumaro-cli, with the picture extensions it offers
# taken from the format registry's table (picture/ImageFormats.cpp, kFormats)
# so that the two cannot drift apart: editing the table configures anew.
set(LUMARO_FORMAT_TABLE ${CMAKE_SOURCE_DIR}/picture/ImageFormats.cpp)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LUMARO_FORMAT_TABLE})
file(READ ${LUMARO_FORMAT_TABLE} format_source)
string(REGEX MATCH "kFormats\\{\\{[^;]*\\}\\};" format_table "${format_source}")
string(REGEX MATCHALL "\\{\"[a-z0-9]+\"," format_entries "${format_table}")
set(LUMARO_READ_EXTENSIONS "")
foreach(entry ${format_entries})
  string(REGEX REPLACE "^\\{\"([a-z0-9]+)\",$" "\\1" ext "${entry}")
  list(APPEND LUMARO_READ_EXTENSIONS ${ext})
endforeach()
# As many extensions as the table declares entries: a table whose form has
# changed stops the configuration rather than leave the completion short.
string(REGEX MATCH "std::array<TFormatEntry, ([0-9]+)> kFormats" format_decl "${format_source}")
list(LENGTH LUMARO_READ_EXTENSIONS format_count)
if(NOT format_decl OR NOT format_count EQUAL CMAKE_MATCH_1)
  message(FATAL_ERROR "Read ${format_count} extensions from the format table in ${LUMARO_FORMAT_TABLE}, "
                      "which declares '${CMAKE_MATCH_1}': update cmake/Completion.cmake to its form")
endif()
list(JOIN LUMARO_READ_EXTENSIONS "|" LUMARO_READ_EXTENSIONS)

set(LUMARO_BASH_COMPLETION ${CMAKE_BINARY_DIR}/lumaro-cli.bash)
configure_file(${CMAKE_SOURCE_DIR}/desktop/lumaro-cli.bash.in ${LUMARO_BASH_COMPLETION} @ONLY)

# Where bash-completion looks for it: its completionsdir, taken relative to
# its own prefix so that the file goes under ours (/usr for a package,
# /usr/local or PREFIX for make install); its usual place without pkg-config's
# answer.
set(LUMARO_BASH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
pkg_get_variable(bashcomp_dir bash-completion completionsdir)
pkg_get_variable(bashcomp_prefix bash-completion prefix)
if(bashcomp_dir AND bashcomp_prefix AND bashcomp_dir MATCHES "^${bashcomp_prefix}/(.+)$")
  set(LUMARO_BASH_COMPLETION_DIR ${CMAKE_MATCH_1})
endif()
install(FILES ${LUMARO_BASH_COMPLETION} DESTINATION ${LUMARO_BASH_COMPLETION_DIR} RENAME lumaro-cli)
