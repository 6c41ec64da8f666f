# qv_table_page(<target> <folder> [<extra files>...] [CSP <policy out>]
#               [FONCTION <name>] [CIBLES <targets>...] [CIBLE_GENERATION <name>])
#   A static library <target> whose header <target>.h declares
#   `qv::webvue::TableFichiersPage <name>()` (name defaults to <target>),
#   the table of every file of <folder> at build time. Files of a source
#   folder are found with GLOB_RECURSE CONFIGURE_DEPENDS; <extra files> are
#   more dependencies (files generated into the folder), CIBLES the targets
#   that must run first. With CSP, the final policy text is written there.
#   <target>_generation (or CIBLE_GENERATION <name>) runs the generator alone.
#
# The generator is the target generateur_table, or the program named by
# QV_GENERATEUR_TABLE in a project that does not build it.

# The page's policy before the script hashes are added after
# "script-src 'self'". The page reaches the program through the script
# message handler, not a network origin: connect-src names only itself.
set(QV_POLITIQUE_PAGE "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'none'; frame-src 'none'")
set(QV_FICHIER_POLITIQUE ${CMAKE_BINARY_DIR}/desktop/politique-page.txt CACHE INTERNAL "base page policy")
file(CONFIGURE OUTPUT ${QV_FICHIER_POLITIQUE} CONTENT "${QV_POLITIQUE_PAGE}\n")

function(qv_table_page cible dossier)
  cmake_parse_arguments(T "" "CSP;FONCTION;CIBLE_GENERATION" "CIBLES" ${ARGN})
  if(NOT T_FONCTION)
    set(T_FONCTION ${cible})
  endif()
  if(NOT T_CIBLE_GENERATION)
    set(T_CIBLE_GENERATION ${cible}_generation)
  endif()
  set(dependances ${T_UNPARSED_ARGUMENTS})
  # A folder of the build tree is made at build time; its own step is the
  # dependency (globbing it here would reconfigure at every assembly).
  cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${dossier} NORMALIZE dans_construction)
  if(NOT dans_construction)
    file(GLOB_RECURSE fichiers CONFIGURE_DEPENDS ${dossier}/*)
    list(APPEND dependances ${fichiers})
  endif()
  if(TARGET generateur_table)
    set(generateur $<TARGET_FILE:generateur_table>)
    list(APPEND dependances generateur_table)
  elseif(QV_GENERATEUR_TABLE)
    set(generateur ${QV_GENERATEUR_TABLE})
    list(APPEND dependances ${QV_GENERATEUR_TABLE})
  else()
    message(FATAL_ERROR "qv_table_page : generateur_table n'est pas défini")
  endif()
  set(sortie ${CMAKE_CURRENT_BINARY_DIR}/${cible})
  set(sorties ${sortie}/${cible}.cpp ${sortie}/${cible}.h)
  set(options_csp)
  if(T_CSP)
    list(APPEND sorties ${T_CSP})
    set(options_csp --politique ${QV_FICHIER_POLITIQUE} --csp ${T_CSP})
    list(APPEND dependances ${QV_FICHIER_POLITIQUE})
  endif()
  add_custom_command(OUTPUT ${sorties}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${sortie}
    COMMAND ${generateur} --dossier ${dossier} --sortie ${sortie}/${cible}.cpp
            --entete ${sortie}/${cible}.h --fonction ${T_FONCTION} ${options_csp}
    DEPENDS ${dependances}
    COMMENT "Table des fichiers de la page ${cible}"
    VERBATIM)
  add_custom_target(${T_CIBLE_GENERATION} DEPENDS ${sorties})
  if(T_CIBLES)
    add_dependencies(${T_CIBLE_GENERATION} ${T_CIBLES})
  endif()
  get_property(langages GLOBAL PROPERTY ENABLED_LANGUAGES)
  if("CXX" IN_LIST langages)
    add_library(${cible} STATIC ${sortie}/${cible}.cpp)
    add_dependencies(${cible} ${T_CIBLE_GENERATION})
    target_include_directories(${cible} PUBLIC ${sortie})
    target_link_libraries(${cible} PUBLIC qv_webvue_table)
  endif()
endfunction()

