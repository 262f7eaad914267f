# Fails when an object of the per-level loops (built with wider instructions
# than the processors below its level have) could run outside its level:
#
#   cmake -DNM=<nm> -DOBJECTS="<object;...>" -P check_level_objects.cmake
#
# - A weak or unique definition (an inline function or template of a header
#   the file used, emitted there too) lets the linker keep this copy for
#   callers of every level: a processor without the level would then fault
#   in plain code.
# - A static initialiser runs at startup on every processor.
# Each object may define its level's table and nothing else global.

if(NOT OBJECTS)
  message(FATAL_ERROR "no objects given")
endif()
set(problems "")
set(count 0)
foreach(object ${OBJECTS})
  math(EXPR count "${count} + 1")
  get_filename_component(name "${object}" NAME)
  execute_process(COMMAND "${NM}" -P "${object}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(APPEND problems "${name}: nm failed")
    continue()
  endif()
  string(REPLACE "\n" ";" lines "${symbols}")
  set(tables 0)
  foreach(line ${lines})
    # nm -P: NAME TYPE [VALUE SIZE]
    if(NOT line MATCHES "^([^ ]+) ([A-Za-z?]) ")
      continue()
    endif()
    set(symbol "${CMAKE_MATCH_1}")
    set(type "${CMAKE_MATCH_2}")
    if(type MATCHES "^[WVu]$")
      list(APPEND problems "${name}: weak or unique definition ${symbol}")
    elseif(symbol MATCHES "_GLOBAL__sub_I")
      list(APPEND problems "${name}: a static initialiser (${symbol})")
    elseif(type MATCHES "^[A-TV-Z]$" AND NOT type STREQUAL "U")
      # A global definition: only the level's table, quillon::k<Family><Level>
      # (and, in a sanitized build, AddressSanitizer's marker of it).
      if(symbol MATCHES "^_ZN7quillon[0-9]+k[A-Z][A-Za-z0-9]*E$")
        math(EXPR tables "${tables} + 1")
      elseif(symbol MATCHES "^__odr_asan.*_ZN7quillon[0-9]+k[A-Z][A-Za-z0-9]*E$")
      else()
        list(APPEND problems "${name}: global definition ${symbol} besides its table")
      endif()
    endif()
  endforeach()
  if(NOT tables EQUAL 1)
    list(APPEND problems "${name}: ${tables} tables defined, not one")
  endif()
endforeach()

if(problems)
  list(LENGTH problems n)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${n} problem(s) in the per-level objects:\n  ${text}")
endif()
message(STATUS "${count} per-level objects: each defines its table alone, nothing weak, no initialiser")
