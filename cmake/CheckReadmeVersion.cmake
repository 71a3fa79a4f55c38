# Fails unless README carries the line "Version VERSION." near its top.
file(STRINGS ${README} lines LIMIT_COUNT 5)
string(FIND "${lines}" "Version ${VERSION}." found)
if(found EQUAL -1)
  message(FATAL_ERROR "README.md does not say 'Version ${VERSION}.' in its first lines")
endif()
