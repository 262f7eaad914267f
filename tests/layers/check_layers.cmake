# Fails when a file includes a header from a layer above its own.
#
#   cmake -DSOURCE_DIR=<the source tree> -P check_layers.cmake
#
# The layers, lowest first: engine, io, host, ui, app. Inside the engine its
# parts have an order of their own: core; then colour, render, composite and
# undo, which know nothing of each other; the state record that gathers the
# parts (paint_state.h); the brush, which drives a stroke through all of
# them; and startup. Inside the host, the seam knows no host, and no host
# knows another. The libraries' include roots already stop most wrong
# includes from building; this also catches those inside one library and
# any "../" path around the roots.

set(layers engine io host ui app)

# The rank of a file or header path ("engine/brush/dab.h") in its layer's
# order, and the group of parts that may not see each other at one rank.
function(part_of path out_rank out_group)
  set(rank "")
  set(group "")
  if(path MATCHES "^engine/core/")
    set(rank 0)
    set(group core)
  elseif(path MATCHES "^engine/(colour|render|composite|undo)/")
    set(rank 1)
    set(group ${CMAKE_MATCH_1})
  elseif(path MATCHES "^engine/paint_state\\.h$")
    set(rank 2)
    set(group state)
  elseif(path MATCHES "^engine/brush/")
    set(rank 3)
    set(group brush)
  elseif(path MATCHES "^engine/startup\\.(h|cpp)$")
    set(rank 4)
    set(group startup)
  elseif(path MATCHES "^engine/")
    set(rank 5)
    set(group engine)
  elseif(path MATCHES "^host/(file|gimp)/")
    set(rank 1)
    set(group ${CMAKE_MATCH_1})
  elseif(path MATCHES "^host/")
    set(rank 0)
    set(group seam)
  endif()
  set(${out_rank} "${rank}" PARENT_SCOPE)
  set(${out_group} "${group}" PARENT_SCOPE)
endfunction()

set(problems "")
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
     "${SOURCE_DIR}/src/*.h" "${SOURCE_DIR}/src/*.cpp"
     "${SOURCE_DIR}/tests/engine/*.h" "${SOURCE_DIR}/tests/engine/*.cpp"
     "${SOURCE_DIR}/tests/support/*.h"
     "${SOURCE_DIR}/bench/perf_probe.cpp" "${SOURCE_DIR}/bench/stroke_bench.cpp")
list(LENGTH sources count)
if(count LESS 50)
  message(FATAL_ERROR "only ${count} files found under ${SOURCE_DIR}: is SOURCE_DIR the source tree?")
endif()

foreach(file ${sources})
  # The layer a file belongs to: its folder under src/; the engine's tests,
  # their support and the engine benchmarks are engine code.
  if(file MATCHES "^src/([a-z]+)/(.*)$")
    set(layer ${CMAKE_MATCH_1})
    set(inner "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
  else()
    set(layer engine)
    set(inner "")
  endif()
  list(FIND layers ${layer} layer_rank)
  if(layer_rank LESS 0)
    list(APPEND problems "${file}: not in a layer's folder (${layers})")
    continue()
  endif()
  part_of("${inner}" file_rank file_group)

  file(STRINGS "${SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${lines})
    if(line MATCHES "include[ \t]*<(Q[A-Za-z]*|qt[A-Za-z]*|libgimp[^>]*|gegl[^>]*)[>/]" AND layer STREQUAL "engine")
      list(APPEND problems "${file}: the engine includes <${CMAKE_MATCH_1}>")
    endif()
    if(NOT line MATCHES "include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(header "${CMAKE_MATCH_1}")
    if(header MATCHES "\\.\\./")
      list(APPEND problems "${file}: includes \"${header}\" by a path around the include roots")
      continue()
    endif()
    if(NOT header MATCHES "^([a-z]+)/")
      continue()  # a header beside the file (tests' own, generated .moc files)
    endif()
    set(to ${CMAKE_MATCH_1})
    list(FIND layers ${to} to_rank)
    if(to_rank LESS 0)
      continue()  # tests' support headers
    endif()
    if(to_rank GREATER layer_rank)
      list(APPEND problems "${file}: the ${layer} layer includes \"${header}\" from the ${to} layer above it")
      continue()
    endif()
    # Inside one layer: the order of its parts.
    if(NOT to STREQUAL layer OR inner STREQUAL "")
      continue()
    endif()
    part_of("${header}" header_rank header_group)
    if(file_rank STREQUAL "" OR header_rank STREQUAL "")
      continue()
    endif()
    if(header_rank GREATER file_rank)
      list(APPEND problems "${file}: ${file_group} includes \"${header}\" from ${header_group} above it")
    elseif(header_rank EQUAL file_rank AND NOT header_group STREQUAL file_group)
      list(APPEND problems "${file}: ${file_group} includes \"${header}\" from ${header_group} beside it")
    endif()
  endforeach()
endforeach()

if(problems)
  list(LENGTH problems n)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${n} include(s) against the layers:\n  ${text}")
endif()
message(STATUS "${count} files: every include runs down the layers")
