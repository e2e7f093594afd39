# Copies the fake program under each name (copies, not links, so Windows can run them).
foreach(name IN LISTS NAMES)
  configure_file("${SOURCE}" "${DEST}/${name}" COPYONLY)
endforeach()
