// A small reader of SPIR-V modules: names, decorations, types, constants and global
// variables, with in-place patching of literal decoration values (offsets, strides,
// locations). Enough for the shader compiler to recompute cbuffer packing and varying
// locations before the module is translated to GLSL.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ShaderCompiler {

class SpirvModule {
public:
    struct Type {
        uint32_t opcode = 0;
        std::vector<uint32_t> operands; // the words after the result id
    };
    struct Variable {
        uint32_t id = 0;
        uint32_t pointerType = 0;
        uint32_t storageClass = 0;
    };

    // Throws std::runtime_error for anything that is not a well-formed SPIR-V module.
    explicit SpirvModule(std::vector<uint32_t> words);

    const std::vector<uint32_t>& Words() const { return words_; }

    std::string Name(uint32_t id) const;
    std::string MemberName(uint32_t type, uint32_t member) const;

    bool HasDecoration(uint32_t id, uint32_t decoration) const;
    // First literal of the decoration; fallback when absent.
    uint32_t Decoration(uint32_t id, uint32_t decoration, uint32_t fallback = 0) const;
    bool HasMemberDecoration(uint32_t type, uint32_t member, uint32_t decoration) const;
    std::string DecorationString(uint32_t id, uint32_t decoration) const;

    // Overwrites the first literal of an existing decoration; false if there is none.
    bool SetDecoration(uint32_t id, uint32_t decoration, uint32_t value);
    bool SetMemberDecoration(uint32_t type, uint32_t member, uint32_t decoration, uint32_t value);

    const Type* FindType(uint32_t id) const;
    const Type& GetType(uint32_t id) const; // throws if id is not a type
    // Value of an integer constant (array lengths); throws if it is not one.
    uint32_t ConstantValue(uint32_t id) const;
    // The type a pointer type points to.
    uint32_t Pointee(uint32_t pointerType) const;

    const std::vector<Variable>& Variables() const { return variables_; }
    uint32_t ExecutionModel() const { return executionModel_; }
    const std::vector<uint32_t>& Interface() const { return interface_; }

private:
    std::vector<uint32_t> words_;
    std::map<uint32_t, std::string> names_;
    std::map<std::pair<uint32_t, uint32_t>, std::string> memberNames_;
    // (id, decoration) -> index in words_ of the first literal (0 when it has none)
    std::map<std::pair<uint32_t, uint32_t>, size_t> decorations_;
    // ((type, member), decoration) -> index of the first literal
    std::map<std::pair<std::pair<uint32_t, uint32_t>, uint32_t>, size_t> memberDecorations_;
    std::map<std::pair<uint32_t, uint32_t>, std::string> decorationStrings_;
    std::map<uint32_t, Type> types_;
    std::map<uint32_t, uint32_t> constants_;
    std::vector<Variable> variables_;
    uint32_t executionModel_ = 0;
    std::vector<uint32_t> interface_;
};

} // namespace ShaderCompiler
