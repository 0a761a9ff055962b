/*
 * Runs compiled shaders through the D3D10-style device interface and reads the results back as
 * floats. A NativeProgram turns each compiled stage into a serialized container and creates the
 * device's shader from it; Bind then sets the shaders, constants, textures and samplers, and
 * VertexInputs supplies the vertex data. A FloatTarget must be bound before drawing to receive
 * pixels, and its Read goes through ReadFloats, which also serves stream-output buffers. Failed
 * creation and read-back calls throw, so a test stops at the first one.
 */
#include "native_harness.h"

#include <cstring>
#include <stdexcept>

using namespace NativeGL;

namespace ShaderCompilerTest {

namespace {

std::vector<uint8_t> bytecode(const ShaderCompiler::CompiledShader& s)
{
    return SerializeShaderContainer(s.container);
}

// Turns a failed HRESULT into an exception that names the call and carries the last shader log.
// Success codes other than S_OK pass, since FAILED looks only at the sign.
void check(HRESULT hr, const std::string& what)
{
    if (FAILED(hr))
        throw std::runtime_error(what + " failed: " + GetLastShaderLog());
}

} // namespace

// The vertex shader's bytes are kept in a member because VertexInputs needs them again to create
// the input layout. Those of the other stages are needed just for the creation call. A stage the
// program lacks leaves its reference null.
NativeProgram::NativeProgram(ID3D10Device* device, const ShaderCompiler::CompiledProgram& program,
                             const std::vector<D3D10_SO_DECLARATION_ENTRY>& streamOut, uint32_t stride)
    : device_(device), compiled_(program), vsBytecode_(bytecode(program.vertex))
{
    check(device->CreateVertexShader(vsBytecode_.data(), vsBytecode_.size(), vs_.out()), "CreateVertexShader");
    if (program.geometry) {
        std::vector<uint8_t> b = bytecode(*program.geometry);
        // With no declarations the shader is created without capture, and stride is ignored.
        if (streamOut.empty())
            check(device->CreateGeometryShader(b.data(), b.size(), gs_.out()), "CreateGeometryShader");
        else
            check(device->CreateGeometryShaderWithStreamOutput(
                      b.data(), b.size(), streamOut.data(), static_cast<uint32_t>(streamOut.size()), stride, gs_.out()),
                  "CreateGeometryShaderWithStreamOutput");
    }
    if (program.pixel) {
        std::vector<uint8_t> b = bytecode(*program.pixel);
        check(device->CreatePixelShader(b.data(), b.size(), ps_.out()), "CreatePixelShader");
    }
}

void NativeProgram::Bind(const StageConstants& vs, const StageConstants& gs, const StageConstants& ps,
                         const std::map<int, ID3D10ShaderResourceView*>& textures,
                         const std::map<int, ID3D10SamplerState*>& samplers)
{
    // All three are set each time, so a stage this program lacks is cleared instead of keeping the
    // shader of an earlier program.
    device_->VSSetShader(vs_);
    device_->GSSetShader(gs_);
    device_->PSSetShader(ps_);
    // Pairs a stage's shader and constants with the device methods that bind to it. The member
    // pointers let one loop serve all three stages.
    struct StageCalls {
        const ShaderCompiler::CompiledShader* shader;
        const StageConstants* constants;
        void (ID3D10Device::*cbuffers)(uint32_t, uint32_t, ID3D10Buffer* const*);
        void (ID3D10Device::*resources)(uint32_t, uint32_t, ID3D10ShaderResourceView* const*);
        void (ID3D10Device::*samplerStates)(uint32_t, uint32_t, ID3D10SamplerState* const*);
    } stages[] = {
        {&compiled_.vertex, &vs, &ID3D10Device::VSSetConstantBuffers, &ID3D10Device::VSSetShaderResources,
         &ID3D10Device::VSSetSamplers},
        {compiled_.geometry ? &*compiled_.geometry : nullptr, &gs, &ID3D10Device::GSSetConstantBuffers,
         &ID3D10Device::GSSetShaderResources, &ID3D10Device::GSSetSamplers},
        {compiled_.pixel ? &*compiled_.pixel : nullptr, &ps, &ID3D10Device::PSSetConstantBuffers,
         &ID3D10Device::PSSetShaderResources, &ID3D10Device::PSSetSamplers},
    };
    for (const StageCalls& st : stages) {
        if (!st.shader)
            continue;
        // The position in constantBuffers is the slot number, so the order of that list matters.
        for (size_t slot = 0; slot < st.shader->constantBuffers.size(); ++slot) {
            const auto& cb = st.shader->constantBuffers[slot];
            // Values are matched by cbuffer name. The buffer always has the full compiled size:
            // missing or short data is padded with zeros, and longer data is cut off. A 16-byte
            // buffer given {0.5} uploads 0.5, 0, 0, 0.
            std::vector<float> data(static_cast<size_t>(cb.size) / 4, 0.0f);
            auto it = st.constants->find(cb.name);
            if (it != st.constants->end())
                std::copy(it->second.begin(),
                          it->second.begin() + static_cast<long>(std::min(data.size(), it->second.size())),
                          data.begin());
            D3D10_BUFFER_DESC d{static_cast<uint32_t>(cb.size), D3D10_USAGE_DEFAULT, D3D10_BIND_CONSTANT_BUFFER, 0, 0};
            D3D10_SUBRESOURCE_DATA init{data.data(), 0, 0};
            Ref<ID3D10Buffer> buffer;
            check(device_->CreateBuffer(&d, &init, buffer.out()), "CreateBuffer (constants)");
            ID3D10Buffer* b = buffer;
            (device_->*st.cbuffers)(static_cast<uint32_t>(slot), 1, &b);
            // The program holds every buffer it creates, so it outlives this call and is there for
            // the draw. Calling Bind again adds new buffers and does not reuse the old ones.
            buffers_.push_back(std::move(buffer));
        }
        // The same textures and samplers go to each stage that is present, at the same slot
        // numbers.
        for (const auto& [slot, view] : textures) {
            ID3D10ShaderResourceView* v = view;
            (device_->*st.resources)(static_cast<uint32_t>(slot), 1, &v);
        }
        for (const auto& [slot, sampler] : samplers) {
            ID3D10SamplerState* s = sampler;
            (device_->*st.samplerStates)(static_cast<uint32_t>(slot), 1, &s);
        }
    }
    // Without vertex inputs, a layout left on the device by another program would still apply, so
    // it is cleared.
    if (!layout_)
        device_->IASetInputLayout(nullptr);
}

// Describes one interleaved vertex buffer in slot 0, with elements in the order of inputs. For
// {"POSITION", 3}, {"VELOCITY", 3} the offsets are 0 and 12 and the stride ends at 24. The
// semantic index is always 0.
void NativeProgram::VertexInputs(const std::vector<float>& data, const std::vector<std::pair<std::string, int>>& inputs)
{
    // Indexed by component count minus one, so each count must be from 1 to 4.
    static const DXGI_FORMAT formats[] = {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32_FLOAT,
                                          DXGI_FORMAT_R32G32B32A32_FLOAT};
    std::vector<D3D10_INPUT_ELEMENT_DESC> elements;
    uint32_t stride = 0;
    for (const auto& in : inputs) {
        // The running stride is this element's offset, so it is used before it grows. The name
        // pointer refers to the caller's string, which stays alive through the creation call.
        elements.push_back({in.first.c_str(), 0, formats[in.second - 1], 0, stride, D3D10_INPUT_PER_VERTEX_DATA, 0});
        stride += static_cast<uint32_t>(in.second) * 4;
    }
    check(device_->CreateInputLayout(elements.data(), static_cast<uint32_t>(elements.size()), vsBytecode_.data(),
                                     vsBytecode_.size(), layout_.out()),
          "CreateInputLayout");
    D3D10_BUFFER_DESC d{static_cast<uint32_t>(data.size() * sizeof(float)), D3D10_USAGE_DEFAULT,
                        D3D10_BIND_VERTEX_BUFFER, 0, 0};
    D3D10_SUBRESOURCE_DATA init{data.data(), 0, 0};
    Ref<ID3D10Buffer> buffer;
    check(device_->CreateBuffer(&d, &init, buffer.out()), "CreateBuffer (vertices)");
    ID3D10Buffer* b = buffer;
    uint32_t zero = 0;
    device_->IASetInputLayout(layout_);
    device_->IASetVertexBuffers(0, 1, &b, &stride, &zero);
    buffers_.push_back(std::move(buffer));
}

// Creates count RGBA32F targets of equal size. The float format keeps values above 1 and below 0,
// which the tests use to carry plain numbers.
FloatTarget::FloatTarget(ID3D10Device* device, uint32_t width, uint32_t height, uint32_t count)
    : device_(device), width_(width), height_(height)
{
    for (uint32_t i = 0; i < count; ++i) {
        D3D10_TEXTURE2D_DESC d{
            width, height, 1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, {1, 0}, D3D10_USAGE_DEFAULT, D3D10_BIND_RENDER_TARGET,
            0,     0};
        Ref<ID3D10Texture2D> t;
        check(device->CreateTexture2D(&d, nullptr, t.out()), "CreateTexture2D");
        Ref<ID3D10RenderTargetView> v;
        check(device->CreateRenderTargetView(t, nullptr, v.out()), "CreateRenderTargetView");
        const float zero[4] = {0, 0, 0, 0};
        // Tests rely on pixels that were not drawn reading as zero.
        device->ClearRenderTargetView(v, zero);
        textures_.push_back(std::move(t));
        views_.push_back(std::move(v));
    }
}

// Binds all attachments in order, without a depth buffer, and sets the viewport to the full
// target. Both are device state, so binding another target replaces them.
void FloatTarget::Bind()
{
    std::vector<ID3D10RenderTargetView*> views;
    for (const auto& v : views_)
        views.push_back(v);
    device_->OMSetRenderTargets(static_cast<uint32_t>(views.size()), views.data(), nullptr);
    D3D10_VIEWPORT vp{0, 0, width_, height_, 0.0f, 1.0f};
    device_->RSSetViewports(1, &vp);
}

// index must be below the count given at construction.
std::vector<float> FloatTarget::Read(uint32_t index) const
{
    return ReadFloats(device_, textures_[index]);
}

// Reads subresource 0 and reinterprets its bytes as floats. The copy avoids reading a byte buffer
// through a float pointer.
std::vector<float> ReadFloats(ID3D10Device* device, ID3D10Resource* resource)
{
    std::vector<uint8_t> bytes;
    check(ReadSubresource(device, resource, 0, bytes), "ReadSubresource");
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

// byteOffset must be a non-negative multiple of 4. The vector grows with zeros when needed and
// never shrinks: two values at byte 80 of a shorter buffer make it 20 + 2 = 22 floats long. Values
// already in the range are overwritten.
void PutFloats(std::vector<float>& buffer, int byteOffset, const std::vector<float>& values)
{
    size_t first = static_cast<size_t>(byteOffset / 4);
    if (buffer.size() < first + values.size())
        buffer.resize(first + values.size(), 0.0f);
    std::copy(values.begin(), values.end(), buffer.begin() + static_cast<long>(first));
}

} // namespace ShaderCompilerTest
