# Writes a C++ source holding PNG files as byte arrays, with a table of
# their names. Called at build time: cmake -DDOSSIER=<dir> -DNOMS=a,b,c
# -DSORTIE=<file.cpp> -P embarquer_images.cmake
string(REPLACE "," ";" noms "${NOMS}")
set(texte "// Generated at build time from the PNGs rasterised from sources/*.svg.\n")
string(APPEND texte "#include \"admin/images/images_admin.h\"\n\nnamespace qv {\nnamespace {\n")
set(table "")
set(i 0)
foreach(nom ${noms})
  file(READ "${DOSSIER}/${nom}.png" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," octets "${hex}")
  string(APPEND texte "const unsigned char image_${i}[] = {${octets}};\n")
  string(APPEND table "    {\"${nom}\", image_${i}, sizeof image_${i}},\n")
  math(EXPR i "${i} + 1")
endforeach()
string(APPEND texte "}  // namespace\n\nconst ImageEmbarquee IMAGES_EMBARQUEES[] = {\n${table}};\n")
string(APPEND texte "const size_t NOMBRE_IMAGES_EMBARQUEES = ${i};\n\n}  // namespace qv\n")
file(WRITE "${SORTIE}.tmp" "${texte}")
file(COPY_FILE "${SORTIE}.tmp" "${SORTIE}" ONLY_IF_DIFFERENT)
