#pragma once
// Programs loaded from program files ("RS_DX10_PROGRAM": a vertex shader record,
// then an optional geometry and an optional pixel shader record, each behind a
// flag byte). Reading starts at the stream's current position and stops after
// the last record; the stream is not closed.

#include "quor/stream.h"
#include "quor/string.h"
#include "rastel/dx10/shader.h"

namespace Rastel {

class DX10Program : public Program {
public:
    // Retains each shader given (geometry and pixel may be null).
    DX10Program(DX10VertexShader* vertexShader, DX10GeometryShader* geometryShader, DX10PixelShader* pixelShader);
    ~DX10Program() override;

    // A new program (one reference for the caller). Every failure raises; a
    // truncated file raises the binary reader's "End of Stream reached".
    static Program* Load(GraphicsDevice* device, Quor::Stream* stream);
    // As Load, with the geometry stage streaming out the vertices that outputLayout
    // describes, outputStride bytes per vertex. The file must have a geometry
    // shader; a pixel shader in it is read and dropped.
    static Program* LoadWithStreamOutput(GraphicsDevice* device, Quor::Stream* stream, OutputLayout* outputLayout,
                                         int outputStride);

    // Takes over the code of fresh, the same program loaded again from its changed
    // file (the same way: with or without stream output), so every draw call and
    // handle of this program draws with it from the next draw on; fresh keeps the
    // old code. Only code that binds the same way can be taken: the same stages,
    // vertex inputs, constant buffers (names, sizes, variables and their offsets),
    // textures and samplers. Otherwise nothing changes and reason says what differs.
    bool ReplaceCode(DX10Program* fresh, Quor::String& reason);

    DX10VertexShader* GetVertexShader() override { return mVertexShader.GetPointer(); }
    DX10PixelShader* GetPixelShader() override { return mPixelShader.GetPointer(); }
    DX10GeometryShader* GetGeometryShader() override { return mGeometryShader.GetPointer(); }

    // Names the program (its file's name) in the messages of its shaders.
    void SetName(const Quor::String& name);

    // LoadWithStreamOutput over an output layout given as its resource and its
    // native declaration entries.
    static Program* loadWithStreamOutput(GraphicsDevice* device, Quor::Stream* stream, Resource* outputLayout,
                                         const NativeGL::D3D10_SO_DECLARATION_ENTRY* entries, int entryCount,
                                         int outputStride);

private:
    Quor::Managed<DX10VertexShader> mVertexShader;
    Quor::Managed<DX10GeometryShader> mGeometryShader;
    Quor::Managed<DX10PixelShader> mPixelShader;
};

} // namespace Rastel
