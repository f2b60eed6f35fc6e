# The units of a folder (a header and its .cpp, by name: vmac/Machine is Machine.h and
# Machine.cpp), checked on every configure for includes that go round in a loop: a unit that
# reaches itself through the includes of other units, in either of its files. A newcomer reads
# a folder without loops from the bottom up, and each unit can be tested with only what it
# includes.
#
# Included from the top CMakeLists.txt, it checks src/vmac. Run alone it checks any tree:
#   cmake [-DLOOP_SOURCE_DIR=<dir>] [-DLOOP_FOLDER=<folder>] [-DLOOP_ALLOWED=<unit>;...] -P cmake/UnitLoopCheck.cmake
# and exits non-zero naming each unit in a loop that is not allowed, with one loop it is in,
# and each allowed unit that is in no loop any more.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
endif()

# Units of src/vmac still in the loop around the machine, which is being cut one service at a
# time. The list only shrinks: a unit that joins a loop fails the configure, and one that
# leaves it must leave the list.
set(KESTRUNE_VMAC_LOOP_ALLOWED
  vmac/Accessibility
  vmac/FrontApplication
  vmac/Guest
  vmac/GuestSystem
  vmac/Machine
  vmac/MenuBarMenus
  vmac/ProcessTable
  vmac/SystemSettings
  vmac/WindowServer
  vmac/appkit/AppKit)

function(kestrune_unit_of path out)
  string(REGEX REPLACE "\\.(h|hpp|cpp)$" "" unit "${path}")
  set(${out} "${unit}" PARENT_SCOPE)
endfunction()

function(kestrune_unit_var unit out)
  string(MAKE_C_IDENTIFIER "edges_${unit}" name)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

function(kestrune_check_unit_loops root folder allowed)
  file(GLOB_RECURSE sources RELATIVE "${root}" "${root}/${folder}/*.h" "${root}/${folder}/*.hpp" "${root}/${folder}/*.cpp")
  set(units)
  foreach(file ${sources})
    kestrune_unit_of("${file}" unit)
    list(APPEND units "${unit}")
  endforeach()
  list(REMOVE_DUPLICATES units)

  # Edges: unit -> every other unit of the folder that one of its files includes, found as the
  # compiler finds a quoted include (beside the file first, then from the root).
  foreach(file ${sources})
    kestrune_unit_of("${file}" from)
    kestrune_unit_var("${from}" var)
    get_filename_component(dir "${root}/${file}" DIRECTORY)
    file(STRINGS "${root}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(include ${includes})
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*" "\\1" header "${include}")
      set(target "")
      foreach(base "${dir}" "${root}")
        get_filename_component(candidate "${header}" ABSOLUTE BASE_DIR "${base}")
        if(NOT target AND EXISTS "${candidate}")
          string(FIND "${candidate}" "${root}/" inside)
          if(inside EQUAL 0)
            file(RELATIVE_PATH target "${root}" "${candidate}")
          endif()
        endif()
      endforeach()
      if(target)
        kestrune_unit_of("${target}" to)
        if(NOT to STREQUAL from AND to IN_LIST units)
          list(APPEND ${var} "${to}")
        endif()
      endif()
    endforeach()
  endforeach()

  # A unit is in a loop when it reaches itself; the walk keeps where it came from, so that
  # the loop can be named.
  set(looped)
  set(findings)
  foreach(start ${units})
    kestrune_unit_var("${start}" var)
    set(pending ${${var}})
    set(seen ${${var}})
    foreach(next ${${var}})
      kestrune_unit_var("${next}" came)
      set(from_${came} "${start}")
    endforeach()
    set(found FALSE)
    while(pending AND NOT found)
      list(POP_FRONT pending current)
      if(current STREQUAL start)
        set(found TRUE)
        break()
      endif()
      kestrune_unit_var("${current}" cvar)
      foreach(next ${${cvar}})
        if(NOT next IN_LIST seen)
          list(APPEND seen "${next}")
          list(APPEND pending "${next}")
          kestrune_unit_var("${next}" came)
          set(from_${came} "${current}")
        endif()
      endforeach()
    endwhile()
    if(found)
      list(APPEND looped "${start}")
      if(NOT start IN_LIST allowed)
        # Back from the start to itself along where each unit was reached from.
        set(path "${start}")
        kestrune_unit_var("${start}" came)
        set(at "${from_${came}}")
        while(NOT at STREQUAL start)
          list(PREPEND path "${at}")
          kestrune_unit_var("${at}" came)
          set(at "${from_${came}}")
        endwhile()
        list(PREPEND path "${start}")
        list(JOIN path " -> " shown)
        list(APPEND findings "${start} is in an include loop: ${shown}")
      endif()
    endif()
    foreach(u ${units})
      kestrune_unit_var("${u}" came)
      unset(from_${came})
    endforeach()
  endforeach()
  foreach(unit ${allowed})
    if(NOT unit IN_LIST looped)
      list(APPEND findings "cmake/UnitLoopCheck.cmake: ${unit} is in no loop any more: delete it from the allowed units")
    endif()
  endforeach()
  if(findings)
    list(JOIN findings "\n  " text)
    message(FATAL_ERROR "Units of src/${folder} that include each other in a loop:\n  ${text}\n")
  endif()
endfunction()

if(NOT DEFINED LOOP_SOURCE_DIR)
  get_filename_component(LOOP_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/../src" ABSOLUTE)
endif()
if(NOT DEFINED LOOP_FOLDER)
  set(LOOP_FOLDER vmac)
endif()
if(NOT DEFINED LOOP_ALLOWED)
  set(LOOP_ALLOWED ${KESTRUNE_VMAC_LOOP_ALLOWED})
endif()
kestrune_check_unit_loops("${LOOP_SOURCE_DIR}" "${LOOP_FOLDER}" "${LOOP_ALLOWED}")
