/*
 * Runs compiled shader programs on an OpenGL context without a window, so that tests can read back
 * what was drawn. MakeGLContextCurrent has to succeed before a GLProgram or FloatTarget is made,
 * and the context must still be current when they are destroyed. GLProgram links each stage on its
 * own, joins them in a pipeline, and on Bind attaches constant data by buffer name and textures
 * and samplers by slot. FloatTarget receives the drawing and returns it as floats.
 */
#include "gl_harness.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <stdexcept>

namespace ShaderCompilerTest {

bool MakeGLContextCurrent(std::string* reason) {
  // The statics make setup a single attempt: a failure and its reason are remembered and reported
  // again on later calls. Making the context current is repeated on every call.
  static EGLDisplay display = EGL_NO_DISPLAY;
  static EGLContext context = EGL_NO_CONTEXT;
  static std::string failure;
  static bool tried = false;
  if (!tried) {
    tried = true;
    // The entry point belongs to an extension and may be null; the display then stays
    // EGL_NO_DISPLAY and the next check reports it.
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getDisplay) display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
      failure = "no EGL surfaceless display";
    } else if (!eglBindAPI(EGL_OPENGL_API)) {
      failure = "EGL has no desktop OpenGL";
    } else {
      const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                              EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
      // Without a config or a surface the context has no default framebuffer, so drawing needs a
      // framebuffer object such as FloatTarget.
      context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attrs);
      if (context == EGL_NO_CONTEXT) failure = "no OpenGL 4.5 core context";
    }
  }
  if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    // The stored reason is empty when setup went well and only the last step failed.
    if (reason) *reason = failure.empty() ? "cannot make the context current" : failure;
    return false;
  }
  // Direct3D conventions: clip y = +1 is memory row 0, depth from 0 to 1.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  return true;
}

namespace {

// Builds one stage as a program of its own, which the caller must delete. A compile or link error
// throws with the log and the GLSL, after the GL object has been released.
GLuint buildStage(const NativeGL::ShaderContainer& c, GLenum type, const std::vector<std::string>& streamOut) {
  GLuint shader = glCreateShader(type);
  const char* text = c.glsl.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[4096] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    glDeleteShader(shader);
    throw std::runtime_error(std::string("GLSL compile failed: ") + log + "\n" + c.glsl);
  }
  GLuint program = glCreateProgram();
  // Has to be set before linking, as glUseProgramStages accepts only programs linked as separable.
  glProgramParameteri(program, GL_PROGRAM_SEPARABLE, GL_TRUE);
  glAttachShader(program, shader);
  std::vector<const char*> names;
  // The outer loop runs over the requested semantics, so the captured values are interleaved in
  // the caller's order and not in that of the signature. Only semantic index 0 is considered.
  for (const auto& semantic : streamOut)
    for (const auto& o : c.outputs)
      if (o.semantic == semantic && o.semanticIndex == 0) names.push_back(o.glslName.c_str());
  // The list takes effect at the next link, so it must be given before glLinkProgram.
  if (!names.empty())
    glTransformFeedbackVaryings(program, static_cast<GLsizei>(names.size()), names.data(), GL_INTERLEAVED_ATTRIBS);
  glLinkProgram(program);
  glDetachShader(program, shader);
  glDeleteShader(shader);
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[4096] = {};
    glGetProgramInfoLog(program, sizeof log, nullptr, log);
    glDeleteProgram(program);
    throw std::runtime_error(std::string("GLSL link failed: ") + log + "\n" + c.glsl);
  }
  return program;
}

}  // namespace

GLProgram::GLProgram(const ShaderCompiler::CompiledProgram& program, const std::vector<std::string>& streamOut)
    : compiled_(program) {
  glCreateProgramPipelines(1, &pipeline_);
  auto add = [&](const ShaderCompiler::CompiledShader& s, GLenum type, GLbitfield bit, int index) {
    Stage st;
    // Points into the program passed to the constructor, which therefore has to outlive this
    // object.
    st.container = &s.container;
    st.program = buildStage(s.container, type, type == GL_GEOMETRY_SHADER ? streamOut : std::vector<std::string>{});
    st.bit = bit;
    // The index, 0 for vertex, 1 for geometry and 2 for pixel, later selects the stage's range of
    // binding points.
    st.index = index;
    glUseProgramStages(pipeline_, bit, st.program);
    stages_.push_back(st);
  };
  add(program.vertex, GL_VERTEX_SHADER, GL_VERTEX_SHADER_BIT, 0);
  if (program.geometry) add(*program.geometry, GL_GEOMETRY_SHADER, GL_GEOMETRY_SHADER_BIT, 1);
  if (program.pixel) add(*program.pixel, GL_FRAGMENT_SHADER, GL_FRAGMENT_SHADER_BIT, 2);
}

GLProgram::~GLProgram() {
  for (auto& s : stages_) glDeleteProgram(s.program);
  // Holds the buffers of every Bind call, since each call creates new ones.
  if (!buffers_.empty()) glDeleteBuffers(static_cast<GLsizei>(buffers_.size()), buffers_.data());
  glDeleteProgramPipelines(1, &pipeline_);
}

void GLProgram::Bind(const StageBindings& vs, const StageBindings& gs, const StageBindings& ps,
                     const std::map<int, GLuint>& textures, const std::map<int, GLuint>& samplers) {
  const StageBindings* bindings[3] = {&vs, &gs, &ps};
  for (const Stage& st : stages_) {
    const ShaderCompiler::CompiledShader& shader =
        st.index == 0 ? compiled_.vertex : st.index == 1 ? *compiled_.geometry : *compiled_.pixel;
    for (const auto& block : st.container->blocks) {
      const std::string& name = shader.constantBuffers[static_cast<size_t>(block.slot)].name;
      // Starts as zeros over the whole block, so a buffer the caller left out or filled partly
      // reads as 0; values beyond the block are cut off.
      std::vector<float> data(static_cast<size_t>(block.size) / 4, 0.0f);
      auto it = bindings[st.index]->constantBuffers.find(name);
      if (it != bindings[st.index]->constantBuffers.end())
        std::copy(it->second.begin(), it->second.begin() + static_cast<long>(std::min(data.size(), it->second.size())),
                  data.begin());
      GLuint buffer = 0;
      glCreateBuffers(1, &buffer);
      glNamedBufferData(buffer, block.size, data.data(), GL_STATIC_DRAW);
      buffers_.push_back(buffer);
      // Gives each stage 14 binding points of its own, the most buffers a stage may have: slot 2
      // of the pixel stage gets 2 * 14 + 2 = 30.
      GLuint binding = static_cast<GLuint>(st.index * 14 + block.slot);
      GLuint index = glGetUniformBlockIndex(st.program, block.glslName.c_str());
      if (index != GL_INVALID_INDEX) glUniformBlockBinding(st.program, index, binding);
      glBindBufferBase(GL_UNIFORM_BUFFER, binding, buffer);
    }
    for (size_t k = 0; k < st.container->samplers.size(); ++k) {
      const auto& s = st.container->samplers[k];
      // Units go by position in the sampler list and not by texture slot, because one texture may
      // appear with several samplers. Entry 3 of the pixel stage gets 2 * 16 + 3 = 35.
      GLuint unit = static_cast<GLuint>(st.index * 16) + static_cast<GLuint>(k);
      GLint loc = glGetUniformLocation(st.program, s.glslName.c_str());
      if (loc >= 0) glProgramUniform1i(st.program, loc, static_cast<GLint>(unit));
      auto t = textures.find(s.textureSlot);
      glBindTextureUnit(unit, t == textures.end() ? 0 : t->second);
      auto smp = samplers.find(s.samplerSlot);
      glBindSampler(unit, smp == samplers.end() ? 0 : smp->second);
    }
  }
  // The pipeline is used only while no program is active through glUseProgram.
  glBindProgramPipeline(pipeline_);
}

// Gives -1 for an unknown semantic and also for an input that has no location.
int GLProgram::InputLocation(const std::string& semantic, int index) const {
  for (const auto& e : compiled_.vertex.container.inputs)
    if (e.semantic == semantic && e.semanticIndex == index) return e.location;
  return -1;
}

FloatTarget::FloatTarget(int width, int height, int attachments) : width_(width), height_(height) {
  glCreateFramebuffers(1, &fbo_);
  std::vector<GLenum> draw;
  for (int i = 0; i < attachments; ++i) {
    GLuint t = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &t);
    glTextureStorage2D(t, 1, GL_RGBA32F, width, height);
    glNamedFramebufferTexture(fbo_, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i), t, 0);
    textures_.push_back(t);
    draw.push_back(GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i));
  }
  // A new framebuffer writes to its first colour attachment only, so the others must be enabled
  // here.
  glNamedFramebufferDrawBuffers(fbo_, attachments, draw.data());
  const float zero[4] = {0, 0, 0, 0};
  // Fresh texture storage has undefined contents; clearing makes untouched pixels read as 0.
  for (int i = 0; i < attachments; ++i) glClearNamedFramebufferfv(fbo_, GL_COLOR, i, zero);
}

FloatTarget::~FloatTarget() {
  glDeleteFramebuffers(1, &fbo_);
  glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
}

void FloatTarget::Bind() {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glViewport(0, 0, width_, height_);
}

// Returns four floats per pixel, row by row: pixel (x, y) starts at (y * width + x) * 4. With the
// clip setting above, row 0 is the top of the image.
std::vector<float> FloatTarget::Read(int attachment) const {
  std::vector<float> pixels(static_cast<size_t>(width_ * height_ * 4));
  glGetTextureImage(textures_[static_cast<size_t>(attachment)], 0, GL_RGBA, GL_FLOAT,
                    static_cast<GLsizei>(pixels.size() * sizeof(float)), pixels.data());
  return pixels;
}

// Places values at a byte offset as reflection gives it: offset 20 is element 5. The buffer grows
// with zeros when needed and never shrinks.
void PutFloats(std::vector<float>& buffer, int byteOffset, const std::vector<float>& values) {
  size_t first = static_cast<size_t>(byteOffset / 4);
  if (buffer.size() < first + values.size()) buffer.resize(first + values.size(), 0.0f);
  std::copy(values.begin(), values.end(), buffer.begin() + static_cast<long>(first));
}

}  // namespace ShaderCompilerTest
