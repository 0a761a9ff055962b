// The OpenGL device's calls that create shaders from their program containers.
#include "platform/d3d10/gl_device.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace NativeGL {

namespace {

// Creates separable GL programs from shader containers and keeps the text of the last failure for
// the calling thread. The four public creation calls all end in createShader, which reads and
// checks the container, works out the transform feedback names if a stream-output declaration is
// given, then compiles and links. After the link it assigns uniform blocks and texture units to
// ranges reserved for each stage and records them in the shader object. Everything that can be
// refused from the arguments alone is refused before the first GL call, so a null output pointer
// can serve as a pure validation request.
thread_local std::string gLastShaderLog;

// Validates an input to a shader creation and reads its container. A geometry shader
// with stream output may also be made from a vertex shader's container: it captures
// the vertex stage's outputs with no geometry stage.
HRESULT readContainer(const void* bytecode, size_t length, ShaderStage stage, bool streamOut, ShaderContainer* c)
{
    if (!bytecode || !ParseShaderContainer(bytecode, length, *c))
        return E_INVALIDARG;
    const bool vertexCapture = streamOut && stage == ShaderStage::Geometry && c->stage == ShaderStage::Vertex;
    if (c->stage != stage && !vertexCapture)
        return E_INVALIDARG;
    // createShader numbers texture units by position in this list, so a longer list would run into
    // the units of another stage.
    if (c->samplers.size() > kUnitsPerStage)
        return E_INVALIDARG;
    // The slot is later added to the stage's base binding point. A slot outside the range would
    // land on another stage's buffers.
    for (const auto& b : c->blocks) {
        if (b.slot < 0 || b.slot >= static_cast<int32_t>(kConstantBufferSlots))
            return E_INVALIDARG;
    }
    for (const auto& s : c->samplers) {
        if (s.textureSlot < 0 || s.textureSlot >= static_cast<int32_t>(kResourceSlots))
            return E_INVALIDARG;
        // A sampler slot of -1 passes, meaning the texture is used without a sampler slot. The
        // texture slot has no such exception.
        if (s.samplerSlot < -1 || s.samplerSlot >= static_cast<int32_t>(kSamplerSlots))
            return E_INVALIDARG;
    }
    return S_OK;
}

// The transform feedback varyings for a stream-output declaration, with the bytes
// each output buffer receives per vertex.
HRESULT feedbackVaryings(const ShaderContainer& c, const D3D10_SO_DECLARATION_ENTRY* entries, uint32_t count,
                         uint32_t stride, std::vector<std::string>* names, uint32_t strides[4], uint32_t* bufferCount)
{
    if (!entries || count == 0 || count > 64)
        return E_INVALIDARG;
    uint32_t slot = 0;
    uint32_t components[4] = {};
    // GL has skip names for 1 to 4 components only, so a larger gap is split. A gap of 7 becomes
    // gl_SkipComponents4 followed by gl_SkipComponents3.
    auto pad = [&](uint32_t n) {
        while (n > 0) {
            const uint32_t k = std::min<uint32_t>(n, 4);
            names->push_back("gl_SkipComponents" + std::to_string(k));
            n -= k;
        }
    };
    for (uint32_t i = 0; i < count; ++i) {
        const D3D10_SO_DECLARATION_ENTRY& e = entries[i];
        // Slots may not go down, because GL fills feedback buffers in the order of the names and
        // can only step forward.
        if (e.OutputSlot >= 4 || e.OutputSlot < slot)
            return E_INVALIDARG;
        if (e.ComponentCount < 1 || e.ComponentCount > 4)
            return E_INVALIDARG;
        // Each step closes one buffer. Entries for slots 0 and 2 give two gl_NextBuffer names in a
        // row, which leaves buffer 1 with no data and a stride of 0.
        while (slot < e.OutputSlot) {
            names->push_back("gl_NextBuffer");
            ++slot;
        }
        // An entry without a semantic is a gap: nothing is captured, but its components still
        // count towards the stride.
        if (!e.SemanticName) {
            pad(e.ComponentCount);
        } else {
            // The search does not stop at the first hit, so the last output with this semantic and
            // index is the one captured.
            const ShaderSignatureElement* out = nullptr;
            for (const auto& o : c.outputs) {
                if (sameText(e.SemanticName, o.semantic) && o.semanticIndex == static_cast<int32_t>(e.SemanticIndex))
                    out = &o;
            }
            if (!out || out->glslName.empty())
                return E_INVALIDARG;
            // Outputs are captured whole; a part of one can only be its full width.
            if (e.StartComponent != 0 || e.ComponentCount != out->componentCount)
                return E_INVALIDARG;
            names->push_back(out->glslName);
        }
        components[slot] += e.ComponentCount;
    }
    // A stride of 0 leaves the data tightly packed.
    if (stride) {
        // The stride describes the single output buffer; it may leave room after the data.
        if (stride % 4 != 0)
            return E_INVALIDARG;
        if (slot == 0) {
            if (stride / 4 < components[0])
                return E_INVALIDARG;
            // The rest of the vertex is filled with skips so that GL's own stride equals the
            // requested one. With stride 32 and 5 captured components, 3 are skipped,
            // components[0] becomes 8 and strides[0] is 32 again.
            pad(stride / 4 - components[0]);
            components[0] = stride / 4;
        }
    }
    *bufferCount = slot + 1;
    // Each component takes 4 bytes. Slots without entries keep 0.
    for (uint32_t i = 0; i < 4; ++i)
        strides[i] = components[i] * 4;
    return S_OK;
}

} // namespace

// ---------------------------------------------------------------------------------
// Device: shaders

template <class I> HRESULT GLDevice::createShader(const void* bytecode, size_t length, ShaderStage stage,
                                                  const D3D10_SO_DECLARATION_ENTRY* entries, uint32_t numEntries,
                                                  uint32_t stride, I** out)
{
    // Cleared before any check, so the caller holds null after every failure.
    if (out)
        *out = nullptr;
    const bool streamOut = entries != nullptr;
    ShaderContainer c;
    HRESULT hr = readContainer(bytecode, length, stage, streamOut, &c);
    if (FAILED(hr))
        return hr;
    // Bound as the geometry shader, but a vertex shader's code: the program takes the
    // vertex stage's place in the pipeline and reads the vertex stage's bindings.
    const bool vertexCapture = stage == ShaderStage::Geometry && c.stage == ShaderStage::Vertex;
    std::vector<std::string> varyings;
    uint32_t strides[4] = {};
    uint32_t bufferCount = 0;
    if (streamOut) {
        hr = feedbackVaryings(c, entries, numEntries, stride, &varyings, strides, &bufferCount);
        if (FAILED(hr))
            return hr;
    }
    // All checks on the arguments have passed. Without a place for the result nothing is compiled,
    // so GLSL errors do not show up in this mode.
    if (!out)
        return S_FALSE;

    ctx->makeCurrent();
    // Pairs with failedSinceStash on each way out below, which then judges the calls made here.
    ctx->stashErrors();
    // The container's stage decides the GL type, not the requested one: a vertex capture asks for
    // a geometry shader but must compile as a vertex shader.
    const GLenum type = c.stage == ShaderStage::Vertex     ? GL_VERTEX_SHADER
                        : c.stage == ShaderStage::Geometry ? GL_GEOMETRY_SHADER
                                                           : GL_FRAGMENT_SHADER;
    GLuint shader = glCreateShader(type);
    const char* source = c.glsl.c_str();
    const GLint sourceLength = static_cast<GLint>(c.glsl.size());
    glShaderSource(shader, 1, &source, &sourceLength);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        GLint n = 0;
        glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &n);
        // At least one character is allocated, so that &log[0] has something to point at when GL
        // reports an empty log.
        std::string log(static_cast<size_t>(std::max(n, 1)), '\0');
        glGetShaderInfoLog(shader, n, nullptr, &log[0]);
        SetLastShaderLog("compile: " + log);
        glDeleteShader(shader);
        // The result is ignored because the failure is already known; the call only closes the
        // pair begun by stashErrors.
        ctx->failedSinceStash();
        return E_FAIL;
    }
    GLuint program = glCreateProgram();
    // Separable mode and the feedback names take effect at link time, so both must be set before
    // glLinkProgram.
    glProgramParameteri(program, GL_PROGRAM_SEPARABLE, GL_TRUE);
    glAttachShader(program, shader);
    if (streamOut) {
        std::vector<const char*> names;
        for (const std::string& v : varyings)
            names.push_back(v.c_str());
        glTransformFeedbackVaryings(program, static_cast<GLsizei>(names.size()), names.data(), GL_INTERLEAVED_ATTRIBS);
    }
    glLinkProgram(program);
    // The linked program keeps its own executable, so the shader object can go whether or not the
    // link succeeded.
    glDetachShader(program, shader);
    glDeleteShader(shader);
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint n = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &n);
        std::string log(static_cast<size_t>(std::max(n, 1)), '\0');
        glGetProgramInfoLog(program, n, nullptr, &log[0]);
        SetLastShaderLog("link: " + log);
        glDeleteProgram(program);
        ctx->failedSinceStash();
        return E_FAIL;
    }
    const StageIndex index = stage == ShaderStage::Vertex     ? kVertexStage
                             : stage == ShaderStage::Geometry ? kGeometryStage
                                                              : kPixelStage;
    // Differs from index only for a vertex capture, which sits in the geometry slot but reads the
    // vertex stage's buffers and textures.
    const StageIndex bindings = vertexCapture ? kVertexStage : index;
    auto* s = new GLShader<I>();
    s->ctx = ctx;
    s->stage = index;
    s->capturesVertexStage = vertexCapture;
    s->program = program;
    s->writesPointSize = stage != ShaderStage::Pixel && c.glsl.find("gl_PointSize") != std::string::npos;
    for (const ShaderUniformBlock& b : c.blocks) {
        const GLuint block = glGetUniformBlockIndex(program, b.glslName.c_str());
        // Each stage owns kConstantBufferSlots consecutive binding points, starting at its index
        // times that number. Blocks that the linker dropped have no index and are skipped.
        if (block != GL_INVALID_INDEX)
            glUniformBlockBinding(program, block, bindings * kConstantBufferSlots + static_cast<GLuint>(b.slot));
    }
    // The unit follows the position in the list, not the texture slot. It is recorded even if the
    // uniform was optimised away, so the numbering of the later ones does not shift.
    for (size_t k = 0; k < c.samplers.size(); ++k) {
        const ShaderCombinedSampler& cs = c.samplers[k];
        const GLuint unit = bindings * kUnitsPerStage + static_cast<GLuint>(k);
        const GLint location = glGetUniformLocation(program, cs.glslName.c_str());
        if (location >= 0)
            glProgramUniform1i(program, location, static_cast<GLint>(unit));
        s->samplers.push_back({unit, static_cast<uint32_t>(cs.textureSlot), cs.samplerSlot});
    }
    if (streamOut) {
        // A vertex stage's capture takes its primitives from the draw's topology.
        GLint outputType = GL_POINTS;
        // GL raises an error if this is asked of a program without a geometry stage.
        if (!vertexCapture)
            glGetProgramiv(program, GL_GEOMETRY_OUTPUT_TYPE, &outputType);
        s->streamOut = true;
        // Transform feedback writes strips out as separate primitives, so the mode has to be the
        // matching list type.
        s->feedbackMode = outputType == GL_TRIANGLE_STRIP ? GL_TRIANGLES
                          : outputType == GL_LINE_STRIP   ? GL_LINES
                                                          : GL_POINTS;
        s->bufferCount = bufferCount;
        for (int i = 0; i < 4; ++i)
            s->bufferStrides[i] = strides[i];
        s->soEntries.assign(entries, entries + numEntries);
        // Sized in full before pointers are taken: growing the vector later could move the strings
        // and leave the SemanticName pointers dangling. The pointers are redirected because the
        // caller's strings may not outlive this call.
        s->soSemantics.resize(numEntries);
        for (uint32_t i = 0; i < numEntries; ++i) {
            s->soSemantics[i] = entries[i].SemanticName ? entries[i].SemanticName : "";
            s->soEntries[i].SemanticName = entries[i].SemanticName ? s->soSemantics[i].c_str() : nullptr;
        }
        s->soStride = stride;
    }
    // Moved last, since the source text, blocks and samplers are read from c above.
    s->container = std::move(c);
    if (ctx->failedSinceStash()) {
        s->Release();
        SetLastShaderLog("GL error while setting up the program");
        return E_FAIL;
    }
    *out = s;
    return S_OK;
}

HRESULT GLDevice::CreateVertexShader(const void* bytecode, size_t length, ID3D10VertexShader** out)
{
    return createShader(bytecode, length, ShaderStage::Vertex, nullptr, 0, 0, out);
}

HRESULT GLDevice::CreateGeometryShader(const void* bytecode, size_t length, ID3D10GeometryShader** out)
{
    return createShader(bytecode, length, ShaderStage::Geometry, nullptr, 0, 0, out);
}

HRESULT GLDevice::CreateGeometryShaderWithStreamOutput(const void* bytecode, size_t length,
                                                       const D3D10_SO_DECLARATION_ENTRY* entries, uint32_t numEntries,
                                                       uint32_t stride, ID3D10GeometryShader** out)
{
    if (out)
        *out = nullptr;
    // Must be refused here, because createShader takes null entries to mean an ordinary geometry
    // shader.
    if (!entries || numEntries == 0)
        return E_INVALIDARG;
    return createShader(bytecode, length, ShaderStage::Geometry, entries, numEntries, stride, out);
}

HRESULT GLDevice::CreatePixelShader(const void* bytecode, size_t length, ID3D10PixelShader** out)
{
    return createShader(bytecode, length, ShaderStage::Pixel, nullptr, 0, 0, out);
}

// Replaces the text for the calling thread only. Successful creations do not clear it, so it may
// describe an earlier failure.
void SetLastShaderLog(std::string log)
{
    gLastShaderLog = std::move(log);
}
std::string GetLastShaderLog()
{
    return gLastShaderLog;
}

} // namespace NativeGL
