# A tool library's headers as "NAME/..." and nothing beside them: the include
# root is a folder of the build that holds only a link to the library's
# source folder, so a user sees no other tool's headers.
#   hbxtq_private_include_root(TARGET NAME)
function(hbxtq_private_include_root target name)
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/include)
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/include/${name} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_BINARY_DIR}/include)
  else()
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/include)
  endif()
endfunction()
