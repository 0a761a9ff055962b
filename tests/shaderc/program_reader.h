// Reads a program file back into its records, checking the layout field by field, so
// tests see exactly what the graphics layer's loader will see.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/d3d10/shader_container.h"

namespace ShaderCompilerTest {

struct VariableRecord {
  int32_t offset, extent;
  std::string name;
};
struct ConstantBufferRecord {
  std::string name;
  int32_t size;
  std::vector<VariableRecord> variables;
};
struct ResourceRecord {
  uint8_t type;
  int32_t bindPoint, bindCount;
  std::string name;
};
struct ShaderRecord {
  std::vector<uint8_t> bytecode;
  NativeGL::ShaderContainer container;
  std::vector<ConstantBufferRecord> constantBuffers;
  std::vector<ResourceRecord> resources;

  const VariableRecord* Variable(const std::string& name) const {
    for (const auto& cb : constantBuffers)
      for (const auto& v : cb.variables)
        if (v.name == name) return &v;
    return nullptr;
  }
};
struct ProgramRecord {
  ShaderRecord vertex;
  std::optional<ShaderRecord> geometry, pixel;
};

class ProgramReader {
 public:
  explicit ProgramReader(const std::vector<uint8_t>& bytes) : b_(bytes) {}

  ProgramRecord Read() {
    ProgramRecord p;
    magic("RS_DX10_PROGRAM");
    p.vertex = shader();
    if (u8()) p.geometry = shader();
    if (u8()) p.pixel = shader();
    if (pos_ != b_.size()) throw std::runtime_error("bytes after the last record");
    return p;
  }

 private:
  const std::vector<uint8_t>& b_;
  size_t pos_ = 0;

  void need(size_t n) {
    if (b_.size() - pos_ < n) throw std::runtime_error("truncated program file");
  }
  uint8_t u8() {
    need(1);
    return b_[pos_++];
  }
  int32_t i32() {
    need(4);
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(b_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return static_cast<int32_t>(u);
  }
  std::string str() {
    int32_t n = i32();
    if (n < 0) throw std::runtime_error("negative string length");
    need(static_cast<size_t>(n));
    std::string s(b_.begin() + static_cast<long>(pos_), b_.begin() + static_cast<long>(pos_) + n);
    pos_ += static_cast<size_t>(n);
    return s;
  }
  void magic(const char* m) {
    need(15);
    if (std::memcmp(b_.data() + pos_, m, 15) != 0) throw std::runtime_error(std::string("bad magic, expected ") + m);
    pos_ += 15;
  }
  ShaderRecord shader() {
    ShaderRecord s;
    magic("RS4_DX10_SHADER");
    int32_t n = i32();
    need(static_cast<size_t>(n));
    s.bytecode.assign(b_.begin() + static_cast<long>(pos_), b_.begin() + static_cast<long>(pos_) + n);
    pos_ += static_cast<size_t>(n);
    if (!NativeGL::ParseShaderContainer(s.bytecode.data(), s.bytecode.size(), s.container))
      throw std::runtime_error("bytecode is not a shader container");
    int32_t cbs = i32();
    for (int32_t i = 0; i < cbs; ++i) {
      ConstantBufferRecord cb;
      cb.name = str();
      cb.size = i32();
      int32_t vars = i32();
      for (int32_t j = 0; j < vars; ++j) {
        VariableRecord v;
        v.offset = i32();
        v.extent = i32();
        v.name = str();
        cb.variables.push_back(v);
      }
      s.constantBuffers.push_back(cb);
    }
    int32_t res = i32();
    for (int32_t i = 0; i < res; ++i) {
      ResourceRecord r;
      r.type = u8();
      if (r.type == 2) throw std::runtime_error("unexpected skipped resource entry");
      r.bindPoint = i32();
      r.bindCount = i32();
      r.name = str();
      s.resources.push_back(r);
    }
    return s;
  }
};

}  // namespace ShaderCompilerTest
