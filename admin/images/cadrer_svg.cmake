# Writes a framing of an SVG drawing: the same source with another view box
# and size. cmake -DSOURCE=<svg> -DVUE="x y w h" -DLARGEUR=<w> -DHAUTEUR=<h>
# -DSORTIE=<svg> -P cadrer_svg.cmake
file(READ "${SOURCE}" texte)
string(REGEX MATCH "<svg[^>]*>" racine "${texte}")
if(racine STREQUAL "")
  message(FATAL_ERROR "${SOURCE} : élément svg absent")
endif()
string(REGEX REPLACE " viewBox=\"[^\"]*\"" " viewBox=\"${VUE}\"" nouvelle "${racine}")
string(REGEX REPLACE " width=\"[^\"]*\"" " width=\"${LARGEUR}\"" nouvelle "${nouvelle}")
string(REGEX REPLACE " height=\"[^\"]*\"" " height=\"${HAUTEUR}\"" nouvelle "${nouvelle}")
string(REPLACE "${racine}" "${nouvelle}" texte "${texte}")
file(WRITE "${SORTIE}" "${texte}")
