# Fails unless the shared library LIB defines in its dynamic symbol table
# exactly the names in EXPECTED (a ;-list): everything else must stay hidden,
# so that a host binds only the documented entries.
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *([A-Za-z]) .*" "\\1" kind "${line}")
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  # A symbol of local binding (kinds b, d, g, r, s, t) may sit in the
  # dynamic table for the loader's own relocations, as the sanitized build's
  # type information does; no host can bind it.
  if(kind MATCHES "^[bdgrst]$")
    continue()
  endif()
  # clang's UndefinedBehaviorSanitizer makes the type information of every
  # function type it checks calls against (_ZTIF..., _ZTSF...) visible; it
  # is no entry a host could bind.
  if(name MATCHES "^_ZT[IS]F")
    continue()
  endif()
  list(APPEND names "${name}")
endforeach()
list(SORT names)
set(expected ${EXPECTED})
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exports of ${LIB}: ${names}, expected ${expected}")
endif()
