// A small headless OpenGL 4.5 harness (EGL surfaceless, Mesa llvmpipe) that runs
// compiled programs the way the native graphics layer consumes shader containers:
// separable stage programs in one pipeline, uniform blocks bound by slot, combined
// samplers bound to the texture and sampler registers they were built from, vertex
// attributes at the signature's locations, transform feedback by GLSL output name.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <map>
#include <string>
#include <vector>

#include "shader_compiler.h"

namespace ShaderCompilerTest {

// Makes a 4.5 core context current on this thread; false (with a reason) when there is
// no usable EGL or GL.
bool MakeGLContextCurrent(std::string* reason);

struct StageBindings {
  std::map<std::string, std::vector<float>> constantBuffers;  // by cbuffer name, D3D layout
};

class GLProgram {
 public:
  // Builds every stage; streamOut lists semantics whose geometry-shader outputs are
  // captured, interleaved, in that order. Throws std::runtime_error with the GL log.
  GLProgram(const ShaderCompiler::CompiledProgram& program, const std::vector<std::string>& streamOut = {});
  ~GLProgram();
  GLProgram(const GLProgram&) = delete;
  GLProgram& operator=(const GLProgram&) = delete;

  // Uploads the constant buffers of each stage, binds textures (by t register) and GL
  // sampler objects (by s register), and binds the pipeline.
  void Bind(const StageBindings& vs, const StageBindings& gs, const StageBindings& ps,
            const std::map<int, GLuint>& textures = {}, const std::map<int, GLuint>& samplers = {});

  // Location of a vertex-shader input, -1 if absent.
  int InputLocation(const std::string& semantic, int index) const;

 private:
  struct Stage {
    const NativeGL::ShaderContainer* container = nullptr;
    GLuint program = 0;
    GLbitfield bit = 0;
    int index = 0;
  };
  std::vector<Stage> stages_;
  GLuint pipeline_ = 0;
  std::vector<GLuint> buffers_;
  const ShaderCompiler::CompiledProgram& compiled_;
};

// An RGBA32F colour target of width x height with a framebuffer, cleared to zero.
class FloatTarget {
 public:
  FloatTarget(int width, int height, int attachments = 1);
  ~FloatTarget();
  void Bind();
  // Row 0 is the top row of the image (clip y = +1), as the native layer presents it.
  std::vector<float> Read(int attachment = 0) const;

 private:
  int width_, height_;
  GLuint fbo_ = 0;
  std::vector<GLuint> textures_;
};

// Writes `values` into a constant-buffer image at a byte offset.
void PutFloats(std::vector<float>& buffer, int byteOffset, const std::vector<float>& values);

}  // namespace ShaderCompilerTest
