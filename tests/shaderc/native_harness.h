// Runs compiled programs through the native graphics layer (nimbra_gl) on a headless
// device: shaders are created from the program's shader containers, constant buffers,
// textures and samplers are bound by the slots the reflection records give, results
// are read back from render targets and stream-output buffers.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d10/d3d10.h"
#include "shader_compiler.h"

namespace ShaderCompilerTest {

// Holds one reference of a native object.
template <class T> class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}
    ~Ref() { reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Ref& operator=(Ref&& o) noexcept
    {
        if (this != &o) {
            reset();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }
    void reset()
    {
        if (p_)
            p_->Release();
        p_ = nullptr;
    }
    T** out()
    {
        reset();
        return &p_;
    }
    T* get() const { return p_; }
    operator T*() const { return p_; }
    T* operator->() const { return p_; }

private:
    T* p_ = nullptr;
};

// Constant-buffer contents of one stage, by cbuffer name, as floats in D3D layout.
using StageConstants = std::map<std::string, std::vector<float>>;

class NativeProgram {
public:
    // Creates the program's shaders; with stream-output entries the geometry shader
    // captures them. Throws std::runtime_error with the layer's shader log.
    NativeProgram(NativeGL::ID3D10Device* device, const ShaderCompiler::CompiledProgram& program,
                  const std::vector<NativeGL::D3D10_SO_DECLARATION_ENTRY>& streamOut = {}, uint32_t stride = 0);

    // Binds the shaders, the constant buffers of each stage (by the slots of the
    // reflection), textures by t register and samplers by s register (every stage).
    void Bind(const StageConstants& vs, const StageConstants& gs, const StageConstants& ps,
              const std::map<int, NativeGL::ID3D10ShaderResourceView*>& textures = {},
              const std::map<int, NativeGL::ID3D10SamplerState*>& samplers = {});

    // A vertex buffer of floats for the named inputs (semantic index 0), each `components`
    // floats wide, bound at slot 0 with its input layout; no inputs binds no layout.
    void VertexInputs(const std::vector<float>& data, const std::vector<std::pair<std::string, int>>& inputs);

private:
    NativeGL::ID3D10Device* device_;
    const ShaderCompiler::CompiledProgram& compiled_;
    std::vector<uint8_t> vsBytecode_;
    Ref<NativeGL::ID3D10VertexShader> vs_;
    Ref<NativeGL::ID3D10GeometryShader> gs_;
    Ref<NativeGL::ID3D10PixelShader> ps_;
    std::vector<Ref<NativeGL::ID3D10Buffer>> buffers_;
    Ref<NativeGL::ID3D10InputLayout> layout_;
};

// RGBA32F colour targets of width x height, cleared to zero.
class FloatTarget {
public:
    FloatTarget(NativeGL::ID3D10Device* device, uint32_t width, uint32_t height, uint32_t count = 1);
    void Bind();
    // Row 0 is the top row (clip y = +1).
    std::vector<float> Read(uint32_t index = 0) const;

private:
    NativeGL::ID3D10Device* device_;
    uint32_t width_, height_;
    std::vector<Ref<NativeGL::ID3D10Texture2D>> textures_;
    std::vector<Ref<NativeGL::ID3D10RenderTargetView>> views_;
};

// Writes `values` into a constant-buffer image at a byte offset.
void PutFloats(std::vector<float>& buffer, int byteOffset, const std::vector<float>& values);

// The floats of a buffer or texture subresource.
std::vector<float> ReadFloats(NativeGL::ID3D10Device* device, NativeGL::ID3D10Resource* resource);

} // namespace ShaderCompilerTest
