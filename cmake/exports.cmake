# Each shared object exports the list in cmake/exports/<target>.map and nothing else: hidden
# visibility alone leaves out what the standard library's headers mark default.
function(px_export_list target)
  set(map ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/exports/${target}.map)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
endfunction()
