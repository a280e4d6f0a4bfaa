#pragma once

#include <string>

// Writes an animated GIF of frames pictures with giflib's encoder: a 256-colour palette, a
// NETSCAPE2.0 loop, and per frame a control extension and one full-screen image whose pattern
// moves, so every frame carries real LZW data.
void WriteAnimatedGif(const std::string& path, int width, int height, int frames);
