# Removes what the last `cmake --install` of a build wrote, as listed in the build's
# install_manifest.txt, under $DESTDIR as for the install:
#   DESTDIR=... cmake -DMANIFEST=build/install_manifest.txt -P cmake/uninstall.cmake
# Of the directories, only qvr's own under share/doc are removed, and only when empty:
# bin and the manual's directories are shared with other programs.
if(NOT DEFINED MANIFEST)
  message(FATAL_ERROR "set MANIFEST to the install_manifest.txt of the build")
endif()
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "nothing to uninstall: ${MANIFEST} does not exist (it is written by make install)")
endif()

file(STRINGS "${MANIFEST}" installed)
set(own_dirs)
foreach(file IN LISTS installed)
  set(path "$ENV{DESTDIR}${file}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing: ${path}")
    file(REMOVE "${path}")
  endif()
  get_filename_component(dir "${path}" DIRECTORY)
  while(dir MATCHES "/doc/qvr(/|$)")
    list(APPEND own_dirs "${dir}")
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
endforeach()

# Deepest first, so that a directory is empty once its subdirectories are gone.
list(REMOVE_DUPLICATES own_dirs)
list(SORT own_dirs ORDER DESCENDING)
foreach(dir IN LISTS own_dirs)
  file(GLOB left "${dir}/*" "${dir}/.*")
  if(IS_DIRECTORY "${dir}" AND NOT left)
    file(REMOVE_RECURSE "${dir}")  # empty: nothing but the directory goes
  endif()
endforeach()
