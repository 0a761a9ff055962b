// Replacing a loaded program's code with the same program loaded again (content
// reload while the production plays).
#include "platform/d3d10/reload.h"
#include "rastel/dx10/program.h"

namespace Rastel {

namespace {

// Compares regardless of iteration order. Keys are unique, so equal counts plus every key of a
// found in b with an equal value mean equal maps. For {A, B} and {A, C} the counts match, but the
// lookup of B fails.
template <class V> bool sameMap(const Quor::HashMap<Quor::Selector, V>& a, const Quor::HashMap<Quor::Selector, V>& b,
                                bool (*same)(const V&, const V&))
{
    if (a.Count() != b.Count())
        return false;
    for (int i = a.Begin(); i != a.End(); i = a.Next(i)) {
        V other;
        if (!b.TryGet(a.GetKey(i), other) || !same(a.GetValue(i), other))
            return false;
    }
    return true;
}

bool sameVariable(const DX10Shader::VariableLocation& a, const DX10Shader::VariableLocation& b)
{
    return a.ConstantBuffer == b.ConstantBuffer && a.Offset == b.Offset && a.Extent == b.Extent;
}

bool sameResource(const DX10Shader::ResourceLocation& a, const DX10Shader::ResourceLocation& b)
{
    return a.BindPoint == b.BindPoint && a.BindCount == b.BindCount;
}

// Empty when the two shaders bind their parameters the same way, else what differs.
const char* bindingDifference(DX10Shader* a, DX10Shader* b)
{
    // The negations turn the pointers into truth values, so this holds when exactly one is null.
    // Past it, a null a means that both are null, and an absent stage counts as equal.
    if (!a != !b)
        return "a stage was added or removed";
    if (!a)
        return nullptr;
    if (a->GetConstantBufferCount() != b->GetConstantBufferCount())
        return "the constant buffers changed";
    // Compared index by index, so reordered buffers differ too: variables and parameter blocks
    // refer to a buffer by its index.
    for (int i = 0; i < a->GetConstantBufferCount(); ++i)
        if (!(a->GetConstantBufferNames().Get(i) == b->GetConstantBufferNames().Get(i)) ||
            a->GetConstantBufferSizes().Get(i) != b->GetConstantBufferSizes().Get(i))
            return "the constant buffers changed";
    if (!sameMap(a->GetVariables(), b->GetVariables(), sameVariable))
        return "the shader parameters changed";
    if (!sameMap(a->GetTextures(), b->GetTextures(), sameResource) ||
        !sameMap(a->GetSamplers(), b->GetSamplers(), sameResource))
        return "the textures or samplers changed";
    // The last argument makes this a trial that exchanges nothing; the real exchange is left to
    // ReplaceCode. It comes last because it covers what the tables above do not, such as the
    // vertex inputs.
    if (NativeGL::SwapShaderCode(a->GetNativeShader(), b->GetNativeShader(), true) != NativeGL::S_OK)
        return "the vertex inputs or the bindings changed";
    return nullptr;
}

} // namespace

// Works in two passes so that a refusal leaves both programs untouched: if only the pixel stage
// differs, the vertex and geometry code must not have been exchanged already. The shader objects
// stay where they are and just their code moves, which keeps existing pointers to them valid.
// reason is written only on refusal.
bool DX10Program::ReplaceCode(DX10Program* fresh, Quor::String& reason)
{
    if (!fresh || fresh == this) {
        reason = "no program to take the code from";
        return false;
    }
    DX10Shader* mine[3] = {GetVertexShader(), GetGeometryShader(), GetPixelShader()};
    DX10Shader* theirs[3] = {fresh->GetVertexShader(), fresh->GetGeometryShader(), fresh->GetPixelShader()};
    for (int i = 0; i < 3; ++i) {
        if (const char* difference = bindingDifference(mine[i], theirs[i])) {
            reason = Quor::String(difference);
            return false;
        }
    }
    // Checked above: every exchange succeeds.
    for (int i = 0; i < 3; ++i)
        if (mine[i])
            NativeGL::SwapShaderCode(mine[i]->GetNativeShader(), theirs[i]->GetNativeShader());
    // The vertex shader also keeps its bytecode, which must follow the native code so that the two
    // still match.
    GetVertexShader()->SwapBytecode(*fresh->GetVertexShader());
    return true;
}

} // namespace Rastel
