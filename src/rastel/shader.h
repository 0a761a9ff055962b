#pragma once
// Shaders and programs: a program holds a vertex shader, and optionally a
// geometry and a pixel shader. Programs are loaded from program files by the
// implementation's loader (dx10/program.h), not created through the device.

#include "rastel/resource.h"

namespace Rastel {

enum ShaderType : int {
    ShaderTypeVertex = 1,
    ShaderTypePixel = 2,
    ShaderTypeGeometry = 3, // also a geometry shader with stream output
};

class Shader : public Resource {
public:
    ResourceType GetType() override { return ResourceTypeShader; }
    virtual ShaderType GetShaderType() = 0;
};

class Program : public Resource {
public:
    ResourceType GetType() override { return ResourceTypeProgram; }
    virtual Shader* GetVertexShader() = 0;
    // Null when the program has no such stage.
    virtual Shader* GetPixelShader() = 0;
    virtual Shader* GetGeometryShader() = 0;
};

} // namespace Rastel
