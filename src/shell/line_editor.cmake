# libedit, which the line editor is built on (Debian: libedit-dev), as the target
# qvr_libedit; included by the main build and by the fuzz build.
if(NOT TARGET qvr_libedit)
  find_path(LIBEDIT_INCLUDE_DIR editline/readline.h)
  find_library(LIBEDIT_LIBRARY edit)
  if(NOT LIBEDIT_INCLUDE_DIR OR NOT LIBEDIT_LIBRARY)
    message(FATAL_ERROR "libedit not found: install libedit-dev (tools/install-deps)")
  endif()
  add_library(qvr_libedit INTERFACE IMPORTED)
  set_target_properties(qvr_libedit PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${LIBEDIT_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES ${LIBEDIT_LIBRARY})
endif()
