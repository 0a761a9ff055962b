// Program files ("RS_DX10_PROGRAM"): reading and validation up to the native layer,
// here the recording backend, which takes any bytecode. Loaded plainly and with the
// geometry stage streaming out, and each program's parameter blocks made; then read
// by the device-free reader, which also parses each shader's container.
#include "fuzz_support.h"
#include "platform/d3d10/program_file.h"
#include "platform/d3d10/recording.h"
#include "quor/exception.h"
#include "quor/file.h"
#include "rastel/device.h"
#include "rastel/dx10/program.h"
#include "rastel/dx10/shader.h"
#include "rastel/layout.h"
#include "rastel/parameter.h"

namespace {

NativeGL::Recorder recorder;

Rastel::GraphicsDevice* device()
{
    static Rastel::GraphicsDevice* d = [] {
        NativeGL::UseRecordingBackend(&recorder);
        return Rastel::CreateGraphicsDevice(16, 16);
    }();
    return d;
}

void load(const std::string& path, Rastel::OutputLayout* layout)
{
    try {
        Quor::Local<Quor::File> file(new Quor::File(Quor::NarrowString(path.c_str()), Quor::FileModeRead));
        Quor::Local<Rastel::Program> program(
            layout ? Rastel::DX10Program::LoadWithStreamOutput(device(), file.Get(), layout, 16)
                   : Rastel::DX10Program::Load(device(), file.Get()));
        Rastel::Shader* shaders[] = {program->GetVertexShader(), program->GetGeometryShader(),
                                     program->GetPixelShader()};
        // Every constant buffer's block, every variable written with a matrix.
        const Quor::Matrix4 values[2] = {};
        for (Rastel::Shader* shader : shaders) {
            auto* dx = static_cast<Rastel::DX10Shader*>(shader);
            if (!dx)
                continue;
            for (int i = 0; i < dx->GetConstantBufferCount(); ++i) {
                Quor::Local<Rastel::ParameterBlock> block(
                    device()->CreateParameterBlock(dx, dx->GetConstantBufferNames()[i]));
                const Rastel::DX10Shader::VariableMap& variables = dx->GetVariables();
                for (int v = variables.Begin(); v != variables.End(); v = variables.Next(v))
                    block->Set(block->GetParameter(variables.GetKey(v)), 2, values);
                block->Upload();
            }
        }
    } catch (const Quor::Exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rastel::OutputLayout* layout = [] {
        Rastel::OutputLayout* l = device()->CreateOutputLayout();
        l->AddAttribute("POSITION", 0, 0, 0, 4);
        return l;
    }();
    const std::string path = fuzz::WriteInput("input.compiled", data, size);
    load(path, nullptr);
    load(path, layout);
    recorder.clear();
    NativeGL::ProgramFileContents contents;
    NativeGL::ParseProgramFile(data, size, contents);
    return 0;
}
