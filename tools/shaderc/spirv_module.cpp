/*
 * Decodes a SPIR-V word stream in a single pass, in the constructor, and files what it finds in
 * maps keyed by id. The lookups afterwards read those maps and never walk the words again.
 * Decorations are kept as positions in the word vector, not as values, so the setters can
 * overwrite a literal in place and Words() then returns the patched module. Patching never changes
 * the vector's length, which keeps every stored position valid.
 */
#include "spirv_module.h"

#include <spirv_cross/spirv.h>

namespace ShaderCompiler {

namespace {

[[noreturn]] void malformed(const char* what)
{
    throw std::runtime_error(std::string("malformed SPIR-V module: ") + what);
}

// A literal string starting at words[pos], bounded by end; returns the word count used.
std::string readString(const std::vector<uint32_t>& words, size_t pos, size_t end, size_t* used)
{
    std::string s;
    // SPIR-V packs strings low byte first: 0x6E69616D followed by a zero word reads as "main" and
    // uses 2 words, the terminator's word included.
    for (size_t i = pos; i < end; ++i) {
        uint32_t w = words[i];
        for (int b = 0; b < 4; ++b) {
            char c = static_cast<char>((w >> (8 * b)) & 0xff);
            if (c == 0) {
                if (used)
                    *used = i - pos + 1;
                return s;
            }
            s.push_back(c);
        }
    }
    // The bound is the end of the instruction, so a missing terminator throws instead of reading
    // into the next instruction.
    malformed("unterminated string");
}

} // namespace

SpirvModule::SpirvModule(std::vector<uint32_t> words) : words_(std::move(words))
{
    if (words_.size() < 5 || words_[0] != SpvMagicNumber)
        malformed("bad header");
    size_t pos = 5;
    while (pos < words_.size()) {
        uint32_t count = words_[pos] >> 16;
        uint32_t op = words_[pos] & 0xffff;
        // A count of zero would leave pos where it is and loop forever; a count past the end would
        // read outside the vector.
        if (count == 0 || pos + count > words_.size())
            malformed("bad instruction length");
        const size_t end = pos + count;
        // Operand k counted from the opcode word, so w(1) is the first operand. The check is
        // against this instruction's end, not the module's.
        auto w = [&](size_t k) -> uint32_t {
            if (pos + k >= end)
                malformed("instruction too short");
            return words_[pos + k];
        };
        switch (op) {
        case SpvOpName:
            names_[w(1)] = readString(words_, pos + 2, end, nullptr);
            break;
        case SpvOpMemberName:
            memberNames_[{w(1), w(2)}] = readString(words_, pos + 3, end, nullptr);
            break;
        case SpvOpEntryPoint: {
            // Only the first entry point counts; later ones change neither the execution model nor
            // the interface.
            if (executionModel_ == 0) {
                executionModel_ = w(1) + 1; // stored +1 so that 0 means "none seen"
                size_t used = 0;
                readString(words_, pos + 3, end, &used);
                // The interface ids start after the model, the function id and the name, whose
                // length varies.
                for (size_t i = pos + 3 + used; i < end; ++i)
                    interface_.push_back(words_[i]);
            }
            break;
        }
        case SpvOpDecorate:
            // Position 0 can stand for "no literal" because the first five words are the header.
            // If a decoration is repeated on an id, the last one wins.
            decorations_[{w(1), w(2)}] = count > 3 ? pos + 3 : 0;
            break;
        case SpvOpMemberDecorate:
            memberDecorations_[{{w(1), w(2)}, w(3)}] = count > 4 ? pos + 4 : 0;
            break;
        case SpvOpDecorateString:
            decorationStrings_[{w(1), w(2)}] = readString(words_, pos + 3, end, nullptr);
            break;
        case SpvOpTypeVoid:
        case SpvOpTypeBool:
        case SpvOpTypeInt:
        case SpvOpTypeFloat:
        case SpvOpTypeVector:
        case SpvOpTypeMatrix:
        case SpvOpTypeImage:
        case SpvOpTypeSampler:
        case SpvOpTypeSampledImage:
        case SpvOpTypeArray:
        case SpvOpTypeRuntimeArray:
        case SpvOpTypeStruct:
        case SpvOpTypePointer:
        case SpvOpTypeFunction: {
            Type t;
            t.opcode = op;
            t.operands.assign(words_.begin() + static_cast<long>(pos) + 2, words_.begin() + static_cast<long>(end));
            types_[w(1)] = std::move(t);
            break;
        }
        case SpvOpConstant:
            // Only the first value word is kept, which is the low half of a 64-bit constant.
            if (count >= 4)
                constants_[w(2)] = w(3);
            break;
        case SpvOpVariable:
            // The instruction gives the pointer type before the id, hence the swapped order.
            // Variables inside functions are recorded too; storageClass tells them apart.
            variables_.push_back({w(2), w(1), w(3)});
            break;
        default:
            break;
        }
        pos = end;
    }
    if (executionModel_ == 0)
        malformed("no entry point");
    executionModel_ -= 1;
}

std::string SpirvModule::Name(uint32_t id) const
{
    auto it = names_.find(id);
    return it == names_.end() ? std::string() : it->second;
}

std::string SpirvModule::MemberName(uint32_t type, uint32_t member) const
{
    auto it = memberNames_.find({type, member});
    return it == memberNames_.end() ? std::string() : it->second;
}

bool SpirvModule::HasDecoration(uint32_t id, uint32_t decoration) const
{
    // True also for decorations without a literal. Those set through OpDecorateString live in a
    // separate map and are not seen here.
    return decorations_.count({id, decoration}) != 0;
}

uint32_t SpirvModule::Decoration(uint32_t id, uint32_t decoration, uint32_t fallback) const
{
    auto it = decorations_.find({id, decoration});
    // A decoration that is present but has no literal gives the fallback too; HasDecoration tells
    // the two cases apart.
    if (it == decorations_.end() || it->second == 0)
        return fallback;
    return words_[it->second];
}

bool SpirvModule::HasMemberDecoration(uint32_t type, uint32_t member, uint32_t decoration) const
{
    return memberDecorations_.count({{type, member}, decoration}) != 0;
}

std::string SpirvModule::DecorationString(uint32_t id, uint32_t decoration) const
{
    auto it = decorationStrings_.find({id, decoration});
    return it == decorationStrings_.end() ? std::string() : it->second;
}

bool SpirvModule::SetDecoration(uint32_t id, uint32_t decoration, uint32_t value)
{
    auto it = decorations_.find({id, decoration});
    // A literal can be replaced but not added, since inserting a word would shift every position
    // stored after it.
    if (it == decorations_.end() || it->second == 0)
        return false;
    words_[it->second] = value;
    return true;
}

bool SpirvModule::SetMemberDecoration(uint32_t type, uint32_t member, uint32_t decoration, uint32_t value)
{
    auto it = memberDecorations_.find({{type, member}, decoration});
    if (it == memberDecorations_.end() || it->second == 0)
        return false;
    words_[it->second] = value;
    return true;
}

const SpirvModule::Type* SpirvModule::FindType(uint32_t id) const
{
    auto it = types_.find(id);
    return it == types_.end() ? nullptr : &it->second;
}

const SpirvModule::Type& SpirvModule::GetType(uint32_t id) const
{
    // The reference points into types_, which is filled only during construction, so it stays
    // valid as the module is patched.
    const Type* t = FindType(id);
    if (!t)
        malformed("reference to an unknown type");
    return *t;
}

uint32_t SpirvModule::ConstantValue(uint32_t id) const
{
    auto it = constants_.find(id);
    // Only OpConstant results are stored, so an array sized by a specialization constant ends
    // here.
    if (it == constants_.end())
        malformed("array length is not a constant");
    return it->second;
}

uint32_t SpirvModule::Pointee(uint32_t pointerType) const
{
    const Type& t = GetType(pointerType);
    if (t.opcode != SpvOpTypePointer || t.operands.size() < 2)
        malformed("variable type is not a pointer");
    // Operand 0 is the storage class, operand 1 the pointee.
    return t.operands[1];
}

} // namespace ShaderCompiler
