# Fails when a valgrind suppression could hide a report from the project's own
# code: every frame of every suppression must name Octave, Qt or the system
# (an object under /usr/lib, /lib or /usr/libexec, or a function outside the
# project), and no frame may name a file, function or library of the project.
file(STRINGS ${SUPPRESSIONS} lines)
set(frames 0)
foreach(line ${lines})
  string(STRIP "${line}" line)
  if(line MATCHES "^(fun|obj|src):(.*)$")
    math(EXPR frames "${frames} + 1")
    set(what "${CMAKE_MATCH_2}")
    if(line MATCHES "^obj:" AND NOT what MATCHES "^(/usr/lib|/lib|/usr/libexec|/usr/bin/octave)")
      message(FATAL_ERROR "suppression frame names an object outside the system: ${line}")
    endif()
    if(line MATCHES "^src:")
      message(FATAL_ERROR "suppression frame names a source file: ${line}")
    endif()
    if(what MATCHES "[Kk]estovar|mexFunction|\\.mex|DataRef|Fault|Struct(List|Instance|Declaration)|IODefinition|TargetDefinition|VarDec|Identifier|ssWriteRTW|ReportBlockWarning|StoreAs|ReadAsDouble|Shape|DataType|ErrorMessage|GetStringParameter|MatlabVersion|CheckTable|CheckAccess|CountListItems|Probe|probe")
      message(FATAL_ERROR "suppression frame names the project's code: ${line}")
    endif()
  endif()
endforeach()
message(STATUS "${frames} suppression frames, none in the project's code")
