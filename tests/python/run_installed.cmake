# Installs the build into a scratch prefix and imports the package from
# there, away from the build tree: what `cmake --install` gives a user.
# Arguments: BUILD_DIR, PREFIX, PYTHON, PACKAGE_DIR (relative to PREFIX),
# REFERENCE.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE _installed OUTPUT_QUIET)
if(NOT _installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=CASEMIX_TABLE_KEY --unset=PYTHONPATH
          PYTHONPATH=${PREFIX}/${PACKAGE_DIR} PYTHONDONTWRITEBYTECODE=1
          ${PYTHON} -c "import casemix, casemix.dask, sys; assert casemix.__file__.startswith(sys.argv[1]), casemix.__file__; print(casemix.Grouper(sys.argv[2]).modes)"
          ${PREFIX} ${REFERENCE}
  RESULT_VARIABLE _imported)
if(NOT _imported EQUAL 0)
  message(FATAL_ERROR "the installed package does not import and prepare")
endif()
