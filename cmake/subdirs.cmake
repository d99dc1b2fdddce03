# Adds every direct subfolder of the current source folder that has a CMakeLists.txt,
# in name order, so a new module needs no edit here.
macro(brask_add_subdirs)
  file(GLOB _brask_subdirs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _brask_subdirs)
  foreach(_d ${_brask_subdirs})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_d}/CMakeLists.txt)
      add_subdirectory(${_d})
    endif()
  endforeach()
endmacro()
