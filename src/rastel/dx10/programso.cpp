// The stream-output program loader over the DX10 output layout's declaration.

#include "quor/exception.h"
#include "rastel/dx10/layout.h"
#include "rastel/dx10/program.h"

namespace Rastel {

// Passes the layout on twice: as the resource that the geometry shader retains, and as the
// declaration entries read while creating it. The cast is unchecked, so the layout must be a
// DX10OutputLayout.
Program* DX10Program::LoadWithStreamOutput(GraphicsDevice* device, Quor::Stream* stream, OutputLayout* outputLayout,
                                           int outputStride)
{
    if (!outputLayout)
        QUOR_THROW_IN("Rastel::DX10Program::LoadWithStreamOutput", Quor::NullPointerException);
    DX10OutputLayout* layout = static_cast<DX10OutputLayout*>(outputLayout);
    return loadWithStreamOutput(device, stream, layout, layout->GetEntries(), layout->GetEntryCount(), outputStride);
}

// Null when no layout was given. The caller gets no reference of its own.
OutputLayout* DX10GeometryShaderWithStreamOutput::GetOutputLayout() const
{
    return static_cast<OutputLayout*>(mOutputLayout.GetPointer());
}

} // namespace Rastel
