# The version's homes beside the project line of CMakeLists.txt, which gives
# the game's --version: each must name the same version. Run by ctest:
#   cmake -DV=VERSION -DSRC=SOURCE_DIR -P version.cmake
set(homes
  "debian/changelog|^zorkovider \\(${V}-[0-9]+\\)"
  "packaging/zorkovider.6|\\.TH ZORKOVIDER 6 [0-9-]+ \"zorkovider ${V}\""
  "packaging/example.brantsoft.zorkovider.metainfo.xml|<release version=\"${V}\""
  "README.md|zorkovider_${V}-1_"
  "src/shell/shell.cpp|\"v ${V}\""
  "tools/art/gen/sheet.cpp|\"v ${V}\"")
set(wrong "")
foreach(home IN LISTS homes)
  string(REPLACE "|" ";" parts "${home}")
  list(GET parts 0 file)
  list(GET parts 1 pattern)
  file(READ "${SRC}/${file}" text)
  if(NOT text MATCHES "${pattern}")
    string(APPEND wrong "  ${file} does not name version ${V}\n")
  endif()
endforeach()
if(wrong)
  message(FATAL_ERROR "The version's homes disagree with the project line:\n${wrong}")
endif()
message(STATUS "every home names version ${V}")
