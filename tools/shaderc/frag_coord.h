// A pixel shader's SV_Position.w is the clip-space w of the pixel; OpenGL's FragCoord.w
// is its reciprocal. Every read of the FragCoord input is rewritten to see w itself,
// so pixel shaders keep the meaning they were written with.
#pragma once

#include <cstdint>
#include <vector>

namespace ShaderCompiler {

std::vector<uint32_t> RestoreFragCoordW(const std::vector<uint32_t>& words);

} // namespace ShaderCompiler
