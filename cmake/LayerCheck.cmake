# The layers of src/, checked on every configure: a file may include headers of its own folder
# and of the folders below it, never of a folder above or beside it. So a cycle between folders
# cannot come back once it is cut.
#
# Included from the top CMakeLists.txt, it checks src/. Run alone it checks any tree:
#   cmake [-DLAYER_SOURCE_DIR=<dir>] [-DLAYER_ALLOWED=<file>|<header>;...] -P cmake/LayerCheck.cmake
# and exits non-zero on the first configure-breaking finding, naming file:line and both folders.
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_policy(VERSION 3.25)
endif()

# Each folder with the folders directly below it; a folder may include its own headers and those
# of every folder reachable downward. Kestrune's folders and the virtual Mac share only the
# layers under ui; main wires everything.
set(KESTRUNE_LAYERS
  "base:"
  "runtime:base"
  # The session bus of the Linux desktop, knowing nothing of Kestrune's model.
  "sni:runtime"
  "platform:runtime"
  "ui:platform"
  # The program's log, written by every folder of Kestrune above it.
  "diag:platform"
  # The model of the items, on the platform and the log; no view of its own.
  "discovery:diag"
  "overflow:discovery"
  # The Linux desktop's menu bar path, on the tray host's items.
  "desktoppath:discovery,sni"
  # One layer in the design, ordered inside by what it uses: settings shows the arrange editor,
  # picker opens settings and arranges. Each has views, so ui joins here.
  "arrange:overflow,ui"
  "settings:arrange"
  "picker:settings"
  "app:picker"
  "vmac:ui"
  # SDL's keyboard in the Mac's key codes, for the windows of the viewer and of the desktop.
  "sdl:platform"
  "viewer:vmac,sdl"
  # The real Linux desktop's platform, beside the virtual Mac.
  "desktop:ui,sni,sdl"
  "main:app,viewer,desktoppath,desktop")

# Includes that run upward, each a file (relative to src/) and the header it may include. Empty:
# every folder includes only downward. Never add a line to let an upward include in; the
# mechanism stays for the check's own tests (a stale line fails too).
set(KESTRUNE_UPWARD_INCLUDES_ALLOWED)

# The folders `folder` may include: itself and everything reachable through KESTRUNE_LAYERS.
function(kestrune_layers_below folder out)
  set(reached ${folder})
  set(pending ${folder})
  while(pending)
    list(POP_FRONT pending current)
    foreach(row ${KESTRUNE_LAYERS})
      string(REPLACE ":" ";" parts "${row}")
      list(GET parts 0 name)
      if(name STREQUAL current)
        string(REGEX REPLACE "^[^:]*:" "" below "${row}")
        string(REPLACE "," ";" below "${below}")
        foreach(b ${below})
          if(NOT b IN_LIST reached)
            list(APPEND reached ${b})
            list(APPEND pending ${b})
          endif()
        endforeach()
      endif()
    endforeach()
  endwhile()
  set(${out} ${reached} PARENT_SCOPE)
endfunction()

# Where a quoted include lands, relative to `root`, as the compiler looks: beside the including
# file first, then from src/. Empty when it names no file of the tree (a system header).
function(kestrune_layers_resolve root file header out)
  get_filename_component(dir "${root}/${file}" DIRECTORY)
  set(found "")
  foreach(base "${dir}" "${root}")
    get_filename_component(candidate "${header}" ABSOLUTE BASE_DIR "${base}")
    string(FIND "${candidate}" "${root}/" inside)
    if(inside EQUAL 0 AND EXISTS "${candidate}" AND NOT found)
      set(found "${candidate}")
    endif()
  endforeach()
  if(found)
    file(RELATIVE_PATH found "${root}" "${found}")
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The 1-based line of the first `text` in `path`.
function(kestrune_layers_line path text out)
  file(READ "${path}" content)
  string(FIND "${content}" "${text}" at)
  string(SUBSTRING "${content}" 0 ${at} before)
  string(REGEX MATCHALL "\n" newlines "${before}")
  list(LENGTH newlines count)
  math(EXPR line "${count} + 1")
  set(${out} ${line} PARENT_SCOPE)
endfunction()

function(kestrune_check_layers root allowed)
  set(folders)
  foreach(row ${KESTRUNE_LAYERS})
    string(REGEX REPLACE ":.*" "" name "${row}")
    list(APPEND folders ${name})
    kestrune_layers_below(${name} below_${name})
  endforeach()
  set(findings)
  set(used)
  file(GLOB_RECURSE sources RELATIVE "${root}" "${root}/*.h" "${root}/*.hpp" "${root}/*.cpp")
  foreach(file ${sources})
    string(REGEX REPLACE "/.*" "" from "${file}")
    if(NOT file MATCHES "/")
      continue()  # a file at the top of src/ belongs to no folder
    endif()
    if(NOT from IN_LIST folders)
      list(APPEND findings "src/${file}: folder ${from} has no place in the layers (add it to KESTRUNE_LAYERS in cmake/LayerCheck.cmake)")
      continue()
    endif()
    set(below ${below_${from}})
    file(STRINGS "${root}/${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(include ${includes})
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*" "\\1" header "${include}")
      kestrune_layers_resolve("${root}" "${file}" "${header}" target)
      if(NOT target)
        continue()
      endif()
      string(REGEX REPLACE "/.*" "" to "${target}")
      if(to IN_LIST below)
        continue()
      endif()
      if("${file}|${header}" IN_LIST allowed)
        list(APPEND used "${file}|${header}")
        continue()
      endif()
      kestrune_layers_line("${root}/${file}" "\"${header}\"" line)
      list(APPEND findings "src/${file}:${line}: ${from} includes ${header} of ${to}, which is not below ${from}")
    endforeach()
  endforeach()
  foreach(entry ${allowed})
    if(NOT entry IN_LIST used)
      string(REPLACE "|" " -> " shown "${entry}")
      list(APPEND findings "cmake/LayerCheck.cmake: allowed upward include ${shown} is no longer there: delete its line")
    endif()
  endforeach()
  if(findings)
    list(JOIN findings "\n  " text)
    message(FATAL_ERROR "Includes that break the layers of src/ (their order: cmake/LayerCheck.cmake):\n  ${text}\n")
  endif()
endfunction()

if(NOT DEFINED LAYER_SOURCE_DIR)
  get_filename_component(LAYER_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/../src" ABSOLUTE)
endif()
if(NOT DEFINED LAYER_ALLOWED)
  set(LAYER_ALLOWED ${KESTRUNE_UPWARD_INCLUDES_ALLOWED})
endif()
kestrune_check_layers("${LAYER_SOURCE_DIR}" "${LAYER_ALLOWED}")
