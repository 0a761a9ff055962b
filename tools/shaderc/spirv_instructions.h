// A SPIR-V module as a list of instructions, for passes that insert or remove code.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace ShaderCompiler {

struct SpirvInstruction {
    uint32_t op = 0;
    std::vector<uint32_t> w; // operands after the opcode word
};

struct SpirvInstructions {
    std::vector<uint32_t> header; // 5 words; header[3] is the id bound
    std::vector<SpirvInstruction> list;

    explicit SpirvInstructions(const std::vector<uint32_t>& words)
    {
        if (words.size() < 5)
            throw std::runtime_error("malformed SPIR-V module: bad header");
        header.assign(words.begin(), words.begin() + 5);
        for (size_t pos = 5; pos < words.size();) {
            uint32_t count = words[pos] >> 16;
            if (count == 0 || pos + count > words.size())
                throw std::runtime_error("malformed SPIR-V module: bad length");
            list.push_back(
                {words[pos] & 0xffff, std::vector<uint32_t>(words.begin() + static_cast<long>(pos) + 1,
                                                            words.begin() + static_cast<long>(pos + count))});
            pos += count;
        }
    }

    uint32_t NewId() { return header[3]++; }

    static void Emit(std::vector<uint32_t>& out, const SpirvInstruction& i)
    {
        out.push_back((static_cast<uint32_t>(i.w.size() + 1) << 16) | i.op);
        out.insert(out.end(), i.w.begin(), i.w.end());
    }

    // The module with `declarations` (types, constants) placed before the first function.
    std::vector<uint32_t> Words(const std::vector<SpirvInstruction>& body,
                                const std::vector<SpirvInstruction>& declarations) const
    {
        std::vector<uint32_t> out = header;
        bool placed = false;
        for (const SpirvInstruction& i : body) {
            if (!placed && i.op == 54 /* OpFunction */) {
                for (const auto& d : declarations)
                    Emit(out, d);
                placed = true;
            }
            Emit(out, i);
        }
        if (!placed)
            for (const auto& d : declarations)
                Emit(out, d);
        return out;
    }
};

} // namespace ShaderCompiler
