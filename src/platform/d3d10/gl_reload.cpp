/*
 * Exchanges the compiled code of two live shader objects in place, so pointers to either object
 * stay valid. The helpers compare what the two shaders expect from the outside, and SwapShaderCode
 * refuses the exchange with E_INVALIDARG, both objects untouched, unless they agree.
 */
#include "platform/d3d10/reload.h"

#include <utility>

#include "platform/d3d10/gl_internal.h"

namespace NativeGL {

namespace {

// Compares by position, so the same elements in another order count as different.
bool sameInputs(const std::vector<ShaderSignatureElement>& a, const std::vector<ShaderSignatureElement>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].semantic != b[i].semantic || a[i].semanticIndex != b[i].semanticIndex ||
            a[i].location != b[i].location || a[i].componentType != b[i].componentType ||
            a[i].componentCount != b[i].componentCount)
            return false;
    }
    return true;
}

bool sameBlocks(const std::vector<ShaderUniformBlock>& a, const std::vector<ShaderUniformBlock>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].slot != b[i].slot || a[i].size != b[i].size)
            return false;
    return true;
}

// Binding numbers must agree entry by entry: unit 0 with texture slot 1 does not match unit 0 with
// texture slot 2.
bool sameSamplers(const std::vector<GLShaderData::Sampler>& a, const std::vector<GLShaderData::Sampler>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].unit != b[i].unit || a[i].textureSlot != b[i].textureSlot || a[i].samplerSlot != b[i].samplerSlot)
            return false;
    return true;
}

bool sameStreamOutput(const GLShaderData& a, const GLShaderData& b)
{
    if (a.streamOut != b.streamOut || a.capturesVertexStage != b.capturesVertexStage)
        return false;
    // Both flags are equal by now, so testing one covers both; without stream output the mode and
    // strides don't matter.
    if (!a.streamOut)
        return true;
    if (a.feedbackMode != b.feedbackMode || a.bufferCount != b.bufferCount)
        return false;
    // Compares all four strides whatever bufferCount is, so a difference beyond the count also
    // refuses the swap.
    for (int i = 0; i < 4; ++i)
        if (a.bufferStrides[i] != b.bufferStrides[i])
            return false;
    return true;
}

} // namespace

HRESULT SwapShaderCode(IUnknown* target, IUnknown* source, bool checkOnly)
{
    GLShaderData* t = dynamic_cast<GLShaderData*>(target);
    GLShaderData* s = dynamic_cast<GLShaderData*>(source);
    // A null pointer or an object of another class fails the cast, and is caught here before
    // anything is dereferenced.
    if (!t || !s || t == s || t->ctx != s->ctx || t->stage != s->stage)
        return E_INVALIDARG;
    // The vertex inputs are what the input layouts were matched against; the stages of
    // one program are exchanged together, so what passes between them may change.
    if ((t->stage == kVertexStage && !sameInputs(t->container.inputs, s->container.inputs)) ||
        !sameBlocks(t->container.blocks, s->container.blocks) || !sameSamplers(t->samplers, s->samplers) ||
        !sameStreamOutput(*t, *s))
        return E_INVALIDARG;
    // Nothing has changed yet, so a caller can check each stage of a program before swapping the
    // first.
    if (checkOnly)
        return S_OK;
    // The source keeps the target's former code, so a second call with the same arguments undoes
    // the swap.
    std::swap(t->program, s->program);
    std::swap(t->container, s->container);
    std::swap(t->samplers, s->samplers);
    return S_OK;
}

} // namespace NativeGL
