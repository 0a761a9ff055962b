// Rewrites how a SPIR-V module reads its uniform blocks so that each block can be
// translated as one flat vec4 array: an access chain that stops at an array inside a
// block, and a load of a whole array (or of a struct holding arrays), cannot be
// expressed over the flat array. Chains through such a pointer are folded into one
// chain from the block variable, whole loads become element loads put together with
// OpCompositeConstruct, and the chains left without uses are removed.
#pragma once

#include <cstdint>
#include <vector>

namespace ShaderCompiler {

std::vector<uint32_t> RewriteUniformArrayAccess(const std::vector<uint32_t>& words);

} // namespace ShaderCompiler
