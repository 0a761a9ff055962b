// The shader "bytecode" the native graphics layer accepts: GLSL 4.50 source of one
// stage plus the tables OpenGL needs and a Direct3D bytecode blob would carry itself.
// Written by the content pipeline's shader compiler, read by CreateVertexShader and
// its siblings. Serialised little-endian, packed, strings as int32 length + bytes.
//
//   magic        8 bytes  "NGLSHDR1"
//   stage        int32    1 vertex, 2 pixel, 3 geometry
//   glsl         string
//   inputs       int32 count, then { semantic string, semanticIndex int32, location int32,
//                                    componentType u8, componentCount u8 }
//   outputs      int32 count, then { semantic string, semanticIndex int32, glslName string,
//                                    location int32, componentType u8, componentCount u8 }
//   blocks       int32 count, then { slot int32, glslName string, size int32 }
//   samplers     int32 count, then { glslName string, textureSlot int32, samplerSlot int32 }
//
// Semantics are stored upper-case without their index ("TEXCOORD", 0). Varying
// locations are assigned from the semantic, so stages compiled apart still match.
// A constant buffer in register bN is the GLSL uniform block glslName with slot N.
// Each combined sampler names the texture register tN and sampler register sM it was
// built from (samplerSlot -1 when the texture is only read with Load).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace NativeGL {

enum class ShaderStage : int32_t { Vertex = 1, Pixel = 2, Geometry = 3 };
enum class ComponentType : uint8_t { Float = 0, SInt = 1, UInt = 2 };

struct ShaderSignatureElement {
    std::string semantic;
    int32_t semanticIndex = 0;
    std::string glslName;  // outputs only: the GLSL variable, for transform feedback
    int32_t location = -1; // -1 for system values
    ComponentType componentType = ComponentType::Float;
    uint8_t componentCount = 4;
};

struct ShaderUniformBlock {
    int32_t slot = 0;
    std::string glslName;
    int32_t size = 0;
};

struct ShaderCombinedSampler {
    std::string glslName;
    int32_t textureSlot = 0;
    int32_t samplerSlot = -1;
};

struct ShaderContainer {
    ShaderStage stage = ShaderStage::Vertex;
    std::string glsl;
    std::vector<ShaderSignatureElement> inputs;
    std::vector<ShaderSignatureElement> outputs;
    std::vector<ShaderUniformBlock> blocks;
    std::vector<ShaderCombinedSampler> samplers;
};

static const char kShaderContainerMagic[8] = {'N', 'G', 'L', 'S', 'H', 'D', 'R', '1'};

namespace detail {
inline void putI32(std::vector<uint8_t>& o, int32_t v)
{
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        o.push_back(static_cast<uint8_t>(u >> (8 * i)));
}
inline void putStr(std::vector<uint8_t>& o, const std::string& s)
{
    putI32(o, static_cast<int32_t>(s.size()));
    o.insert(o.end(), s.begin(), s.end());
}
struct In {
    const uint8_t* p;
    size_t n, pos = 0;
    bool ok = true;
    bool need(size_t k)
    {
        if (!ok || n - pos < k)
            ok = false;
        return ok;
    }
    int32_t i32()
    {
        if (!need(4))
            return 0;
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i)
            u |= static_cast<uint32_t>(p[pos + i]) << (8 * i);
        pos += 4;
        return static_cast<int32_t>(u);
    }
    uint8_t u8()
    {
        if (!need(1))
            return 0;
        return p[pos++];
    }
    std::string str()
    {
        int32_t len = i32();
        if (len < 0 || !need(static_cast<size_t>(len))) {
            ok = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(p + pos), static_cast<size_t>(len));
        pos += static_cast<size_t>(len);
        return s;
    }
    // A count is plausible only if each entry could still fit in what is left.
    int32_t count(size_t minEntryBytes)
    {
        int32_t c = i32();
        if (c < 0 || static_cast<size_t>(c) > (n - pos) / minEntryBytes) {
            ok = false;
            return 0;
        }
        return c;
    }
};
} // namespace detail

inline std::vector<uint8_t> SerializeShaderContainer(const ShaderContainer& c)
{
    using namespace detail;
    std::vector<uint8_t> o(kShaderContainerMagic, kShaderContainerMagic + 8);
    putI32(o, static_cast<int32_t>(c.stage));
    putStr(o, c.glsl);
    putI32(o, static_cast<int32_t>(c.inputs.size()));
    for (const auto& e : c.inputs) {
        putStr(o, e.semantic);
        putI32(o, e.semanticIndex);
        putI32(o, e.location);
        o.push_back(static_cast<uint8_t>(e.componentType));
        o.push_back(e.componentCount);
    }
    putI32(o, static_cast<int32_t>(c.outputs.size()));
    for (const auto& e : c.outputs) {
        putStr(o, e.semantic);
        putI32(o, e.semanticIndex);
        putStr(o, e.glslName);
        putI32(o, e.location);
        o.push_back(static_cast<uint8_t>(e.componentType));
        o.push_back(e.componentCount);
    }
    putI32(o, static_cast<int32_t>(c.blocks.size()));
    for (const auto& b : c.blocks) {
        putI32(o, b.slot);
        putStr(o, b.glslName);
        putI32(o, b.size);
    }
    putI32(o, static_cast<int32_t>(c.samplers.size()));
    for (const auto& s : c.samplers) {
        putStr(o, s.glslName);
        putI32(o, s.textureSlot);
        putI32(o, s.samplerSlot);
    }
    return o;
}

// Returns false for anything that is not a complete, well-formed container.
inline bool ParseShaderContainer(const void* data, size_t size, ShaderContainer& out)
{
    using namespace detail;
    if (!data || size < 8 || std::memcmp(data, kShaderContainerMagic, 8) != 0)
        return false;
    In in{static_cast<const uint8_t*>(data), size, 8};
    ShaderContainer c;
    int32_t stage = in.i32();
    if (stage < 1 || stage > 3)
        return false;
    c.stage = static_cast<ShaderStage>(stage);
    c.glsl = in.str();
    int32_t n = in.count(14);
    for (int32_t i = 0; i < n && in.ok; ++i) {
        ShaderSignatureElement e;
        e.semantic = in.str();
        e.semanticIndex = in.i32();
        e.location = in.i32();
        e.componentType = static_cast<ComponentType>(in.u8());
        e.componentCount = in.u8();
        c.inputs.push_back(e);
    }
    n = in.count(18);
    for (int32_t i = 0; i < n && in.ok; ++i) {
        ShaderSignatureElement e;
        e.semantic = in.str();
        e.semanticIndex = in.i32();
        e.glslName = in.str();
        e.location = in.i32();
        e.componentType = static_cast<ComponentType>(in.u8());
        e.componentCount = in.u8();
        c.outputs.push_back(e);
    }
    n = in.count(12);
    for (int32_t i = 0; i < n && in.ok; ++i) {
        ShaderUniformBlock b;
        b.slot = in.i32();
        b.glslName = in.str();
        b.size = in.i32();
        c.blocks.push_back(b);
    }
    n = in.count(12);
    for (int32_t i = 0; i < n && in.ok; ++i) {
        ShaderCombinedSampler s;
        s.glslName = in.str();
        s.textureSlot = in.i32();
        s.samplerSlot = in.i32();
        c.samplers.push_back(s);
    }
    if (!in.ok || in.pos != size)
        return false;
    out = std::move(c);
    return true;
}

} // namespace NativeGL
