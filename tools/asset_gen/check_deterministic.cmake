# Runs the asset generator again into a folder of its own and compares every
# image with the one the build drew: the same table must give the same bytes.
#   cmake -DGEN=asset_gen -DREF=folder -DOUT=folder -DNAMES=a.png,b.png -P check_deterministic.cmake
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
string(REPLACE "," ";" names "${NAMES}")
execute_process(COMMAND "${GEN}" "${OUT}" ${names} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "asset_gen failed: ${rc}")
endif()
foreach(n ${names})
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${REF}/${n}" "${OUT}/${n}" RESULT_VARIABLE d)
  if(NOT d EQUAL 0)
    message(FATAL_ERROR "${n} differs from the build's copy")
  endif()
endforeach()
file(REMOVE_RECURSE "${OUT}")
