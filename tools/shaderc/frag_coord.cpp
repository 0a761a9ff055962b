/*
 * Rewrites SPIR-V so that loads of the FragCoord input yield 1 / w in the fourth component. One
 * pass finds the variables decorated as FragCoord, a second gathers types and the access chains
 * into those variables, and a last one copies the instructions, putting a load, divide and insert
 * in place of each matching load. The replacement keeps the old result id, so later users need no
 * change. A module without such an input is returned as it came.
 */
#include "frag_coord.h"

#include <spirv_cross/spirv.h>

#include <map>
#include <set>

#include "spirv_instructions.h"

namespace ShaderCompiler {

std::vector<uint32_t> RestoreFragCoordW(const std::vector<uint32_t>& words)
{
    SpirvInstructions module(words);
    std::set<uint32_t> fragCoord;
    for (const auto& i : module.list)
        if (i.op == SpvOpDecorate && i.w.size() >= 3 && i.w[1] == SpvDecorationBuiltIn && i.w[2] == SpvBuiltInFragCoord)
            fragCoord.insert(i.w[0]);
    if (fragCoord.empty())
        return words;

    std::map<uint32_t, uint32_t> variableType;                // FragCoord variable -> its vec4 type
    std::map<uint32_t, std::vector<uint32_t>> types;          // type id -> operands
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> chains; // chain id -> (variable, index)
    uint32_t one = 0;
    for (const auto& i : module.list) {
        if (i.op >= SpvOpTypeVoid && i.op <= SpvOpTypeForwardPointer && !i.w.empty())
            types[i.w[0]] = i.w;
        // One pass is enough because SPIR-V declares types before the variables using them, and
        // variables before function bodies. Operand 0 of a stored type is its own id, so the
        // pointee is at index 2.
        if (i.op == SpvOpVariable && fragCoord.count(i.w[1])) {
            auto p = types.find(i.w[0]);
            if (p != types.end() && p->second.size() >= 3)
                variableType[i.w[1]] = p->second[2];
        }
        if ((i.op == SpvOpAccessChain || i.op == SpvOpInBoundsAccessChain) && i.w.size() == 4 &&
            variableType.count(i.w[2]))
            chains[i.w[1]] = {i.w[2], i.w[3]};
    }
    if (variableType.empty())
        return words;
    uint32_t vec4 = variableType.begin()->second;
    auto vt = types.find(vec4);
    if (vt == types.end() || vt->second.size() < 3)
        return words;
    uint32_t floatType = vt->second[1];
    for (const auto& i : module.list)
        if (i.op == SpvOpConstant && i.w.size() == 3 && i.w[0] == floatType && i.w[2] == 0x3f800000u)
            one = i.w[1];

    std::vector<SpirvInstruction> declarations;
    // Id 0 is not valid in SPIR-V, so it can mean that no float constant 1.0 was found.
    if (!one) {
        one = module.NewId();
        declarations.push_back({SpvOpConstant, {floatType, one, 0x3f800000u}});
    }
    std::vector<SpirvInstruction> body;
    // The whole input with w replaced by 1 / w, as `result`.
    auto loadFixed = [&](uint32_t variable, uint32_t result) {
        // With clip-space w = 4 the raw component is 0.25, and 1 / 0.25 gives 4 again.
        uint32_t raw = module.NewId(), w = module.NewId(), inv = module.NewId();
        body.push_back({SpvOpLoad, {vec4, raw, variable}});
        body.push_back({SpvOpCompositeExtract, {floatType, w, raw, 3}});
        body.push_back({SpvOpFDiv, {floatType, inv, one, w}});
        body.push_back({SpvOpCompositeInsert, {vec4, result, inv, raw, 3}});
    };
    for (const auto& i : module.list) {
        if (i.op == SpvOpLoad && i.w.size() >= 3 && variableType.count(i.w[2])) {
            loadFixed(i.w[2], i.w[1]);
        } else if (i.op == SpvOpLoad && i.w.size() >= 3 && chains.count(i.w[2])) {
            auto [variable, index] = chains[i.w[2]];
            // The chain's index may be a run-time value, so the corrected vector is built whole
            // and then indexed.
            uint32_t whole = module.NewId();
            loadFixed(variable, whole);
            body.push_back({SpvOpVectorExtractDynamic, {i.w[0], i.w[1], whole, index}});
        } else {
            body.push_back(i);
        }
    }
    return module.Words(body, declarations);
}

} // namespace ShaderCompiler
