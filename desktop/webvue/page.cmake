# The page's files become a table compiled into the program.
#
# Included by desktop/CMakeLists.txt before any of its sub-folders, so that
# every part of the desktop can use what it defines:
#
# QV_DOSSIER_PAGE (cache): the page folder assembled by the build,
#   ${CMAKE_BINARY_DIR}/desktop/page/: desktop/ui/* plus dist/xterm.js,
#   dist/xterm.css, dist/addon-fit.js, dist/addon-unicode11.js and their
#   licences, plus the files
#   other steps add with qv_page_fichiers. Made by the target
#   qv_page_assemblee, which also writes QV_FICHIER_CSP.
# QV_FICHIER_CSP (cache): ${CMAKE_BINARY_DIR}/desktop/page-csp.txt, the
#   policy the window serves with the page, script hashes included, for the
#   page's browser tests.
#
# qv_page_fichiers(DOSSIER <sub-folder of the page> FICHIERS <files...>
#                  [CIBLE <target that makes them>])
#   Generated files (the mascot's images) copied into the page folder before
#   its table is made. May be called from any CMakeLists.txt, before or after
#   desktop/webvue is read: the assembly is set up once the whole tree is.
#
# qv_table_page: see table_page.cmake. The main page's table is the library
# qv_table_page_principale, header qv_table_page_principale.h, function
# table_fichiers_page().

include(${CMAKE_CURRENT_LIST_DIR}/table_page.cmake)

set(QV_DOSSIER_PAGE ${CMAKE_BINARY_DIR}/desktop/page CACHE INTERNAL "assembled page folder")
set(QV_FICHIER_CSP ${CMAKE_BINARY_DIR}/desktop/page-csp.txt CACHE INTERNAL "final page policy")

set(QV_SCRIPT_ASSEMBLAGE ${CMAKE_CURRENT_LIST_DIR}/assembler_page.cmake CACHE INTERNAL "")

function(qv_page_fichiers)
  cmake_parse_arguments(P "" "DOSSIER;CIBLE" "FICHIERS" ${ARGN})
  foreach(f ${P_FICHIERS})
    get_filename_component(nom ${f} NAME)
    if(P_DOSSIER)
      set(dest ${P_DOSSIER}/${nom})
    else()
      set(dest ${nom})
    endif()
    set_property(GLOBAL APPEND PROPERTY QV_PAGE_SUPPLEMENTS "${dest}=${f}")
  endforeach()
  if(P_CIBLE)
    set_property(GLOBAL APPEND PROPERTY QV_PAGE_CIBLES ${P_CIBLE})
  endif()
endfunction()

# The page folder: desktop/ui, the terminal widget from node_modules byte for
# byte with its licences, and the files added with qv_page_fichiers. Set up
# once the whole tree is read, so that additions from anywhere are seen.
function(_qv_assembler_page)
  set(ui ${PROJECT_SOURCE_DIR}/desktop/ui)
  file(GLOB_RECURSE fichiers_ui CONFIGURE_DEPENDS RELATIVE ${ui} ${ui}/*)
  # The page's own tests and their fixtures stay out of the program.
  list(FILTER fichiers_ui EXCLUDE REGEX "^tests/")
  set(xterm ${PROJECT_SOURCE_DIR}/node_modules/@xterm)
  set(manifeste)
  set(sources)
  foreach(f ${fichiers_ui})
    list(APPEND manifeste "${f}=${ui}/${f}")
    list(APPEND sources ${ui}/${f})
  endforeach()
  foreach(v "dist/xterm.js=${xterm}/xterm/lib/xterm.js"
            "dist/xterm.css=${xterm}/xterm/css/xterm.css"
            "dist/xterm-LICENSE.txt=${xterm}/xterm/LICENSE"
            "dist/addon-fit.js=${xterm}/addon-fit/lib/addon-fit.js"
            "dist/addon-fit-LICENSE.txt=${xterm}/addon-fit/LICENSE"
            "dist/addon-unicode11.js=${xterm}/addon-unicode11/lib/addon-unicode11.js"
            "dist/addon-unicode11-LICENSE.txt=${xterm}/addon-unicode11/LICENSE")
    string(REGEX REPLACE "^[^=]*=" "" source "${v}")
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "${source} introuvable : lancez npm ci")
    endif()
    list(APPEND manifeste "${v}")
    list(APPEND sources ${source})
  endforeach()
  get_property(supplements GLOBAL PROPERTY QV_PAGE_SUPPLEMENTS)
  foreach(s ${supplements})
    list(APPEND manifeste "${s}")
    string(REGEX REPLACE "^[^=]*=" "" source "${s}")
    list(APPEND sources ${source})
  endforeach()
  get_property(cibles GLOBAL PROPERTY QV_PAGE_CIBLES)
  list(JOIN manifeste "\n" texte)
  set(fichier_manifeste ${CMAKE_BINARY_DIR}/desktop/page-manifeste.txt)
  file(CONFIGURE OUTPUT ${fichier_manifeste} CONTENT "${texte}\n")
  set(temoin ${CMAKE_BINARY_DIR}/desktop/page.temoin)
  add_custom_command(OUTPUT ${temoin}
    COMMAND ${CMAKE_COMMAND} -DMANIFESTE=${fichier_manifeste} -DDOSSIER=${QV_DOSSIER_PAGE}
            -DTEMOIN=${temoin} -P ${QV_SCRIPT_ASSEMBLAGE}
    DEPENDS ${sources} ${fichier_manifeste} ${QV_SCRIPT_ASSEMBLAGE}
    COMMENT "Assemblage de la page"
    VERBATIM)
  qv_table_page(qv_table_page_principale ${QV_DOSSIER_PAGE} ${temoin}
    CSP ${QV_FICHIER_CSP} FONCTION table_fichiers_page
    CIBLE_GENERATION qv_page_assemblee CIBLES ${cibles})
endfunction()

get_property(_qv_assemblage_prevu GLOBAL PROPERTY QV_ASSEMBLAGE_PREVU)
if(NOT _qv_assemblage_prevu)
  set_property(GLOBAL PROPERTY QV_ASSEMBLAGE_PREVU 1)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _qv_assembler_page)
endif()
