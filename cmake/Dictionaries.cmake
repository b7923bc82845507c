# The body editor's spelling dictionaries: the system's hunspell dictionaries converted at build
# into the web engine's .bdic files, under share/skylark/qtwebengine_dictionaries of the build
# (beside the program, as installed) and installed with it. A dictionary or a converter this
# machine lacks is left out: no checking in that language, and no error.
find_program(SKYLARK_CONVERT_DICT qwebengine_convert_dict
  HINTS /usr/lib/qt6/libexec /usr/lib/x86_64-linux-gnu/qt6/libexec /usr/libexec/qt6)
set(SKYLARK_HUNSPELL_DIR /usr/share/hunspell CACHE PATH "Where the hunspell dictionaries converted at build are")
set(SKYLARK_DICTIONARIES_DIR ${CMAKE_BINARY_DIR}/share/skylark/qtwebengine_dictionaries)
# Languages by their engine name (en-US) from the hunspell file name (en_US).
# The ones scripts/setup-deps installs.
set(SKYLARK_DICTIONARY_LANGUAGES en_US de_DE fr_FR es_ES)
file(MAKE_DIRECTORY ${SKYLARK_DICTIONARIES_DIR})
set(skylark_dictionaries "")
if(SKYLARK_CONVERT_DICT)
  foreach(hunspell IN LISTS SKYLARK_DICTIONARY_LANGUAGES)
    set(dic ${SKYLARK_HUNSPELL_DIR}/${hunspell}.dic)
    if(NOT EXISTS ${dic} OR NOT EXISTS ${SKYLARK_HUNSPELL_DIR}/${hunspell}.aff)
      continue()
    endif()
    string(REPLACE "_" "-" name ${hunspell})
    set(bdic ${SKYLARK_DICTIONARIES_DIR}/${name}.bdic)
    add_custom_command(OUTPUT ${bdic}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${SKYLARK_DICTIONARIES_DIR}
      COMMAND ${SKYLARK_CONVERT_DICT} ${dic} ${bdic}
      DEPENDS ${dic} ${SKYLARK_HUNSPELL_DIR}/${hunspell}.aff
      COMMENT "Converting the ${name} spelling dictionary" VERBATIM)
    list(APPEND skylark_dictionaries ${bdic})
  endforeach()
else()
  message(STATUS "qwebengine_convert_dict not found: the editor is built without spelling dictionaries")
endif()
add_custom_target(skylark_dictionaries ALL DEPENDS ${skylark_dictionaries})
