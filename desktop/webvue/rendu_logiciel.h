// Whether this display's OpenGL is a software rasteriser (Mesa's llvmpipe,
// softpipe or swrast, as under Xvfb or on a machine without a GPU driver).
// There, the engine's accelerated compositing and WebGL cost a core or more
// for a small animation, while painting without them costs a few percent:
// the web views then turn both off, and pages take their 2D paths.
#pragma once

#include <string_view>

namespace qv::webvue {

// Decided once per process, on the GTK thread, after gtk_init.
bool gl_logiciel();

// The decision on a renderer's name (GL_RENDERER); empty when there is no GL.
bool nom_rendu_logiciel(std::string_view renderer);

}  // namespace qv::webvue
