#pragma once
// PNG output of the offline renderer.

#include <cstdint>
#include <string>

#include "app/framesink.h"
#include "app/renderoptions.h"

namespace Nimbra {

// Writes each frame as an RGB PNG into a folder (created when missing).
class PngSink : public FrameSink {
public:
    PngSink(const RenderOptions& options);
    void Write(const ScheduledFrame& frame, const uint8_t* rgba, int width, int height) override;

private:
    RenderOptions mOptions;
};

// Writes an RGBA8 image as an RGB PNG; raises Quor::Exception on failure.
void WritePng(const std::string& path, const uint8_t* rgba, int width, int height);

} // namespace Nimbra
