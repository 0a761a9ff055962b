/*
 * Replaces loads of whole arrays, or of structs that hold arrays, from uniform blocks by loads of
 * their array-free pieces, which are then put back together into the same result id. The
 * constructor indexes types, constants and uniform variables first, because the rewrite looks them
 * up. Run then goes through the instructions in order, flattens access chains so that each starts
 * at its uniform variable, expands the loads, and drops the chains left without a use. Types and
 * constants it has to add are collected apart and placed before the first function.
 */
#include "uniform_access.h"

#include "spirv_instructions.h"

#define SPV_ENABLE_UTILITY_CODE
#include <spirv_cross/spirv.h>

#include <map>
#include <set>
#include <stdexcept>

namespace ShaderCompiler {

namespace {

using Inst = SpirvInstruction;

// A pointer as its starting variable plus the full index path. The indices are ids of constants or
// run-time values, not numbers.
struct Chain {
    uint32_t root = 0;
    std::vector<uint32_t> indices;
};

class Rewriter {
public:
    explicit Rewriter(const std::vector<uint32_t>& words) : module_(words)
    {
        for (const Inst& i : module_.list)
            index(i);
    }

    std::vector<uint32_t> Run()
    {
        std::vector<Inst> body;
        for (Inst& i : module_.list) {
            if ((i.op == SpvOpAccessChain || i.op == SpvOpInBoundsAccessChain) && i.w.size() >= 3) {
                // The base chain must already be in chains_, which holds because its definition
                // comes earlier in the list than its uses.
                Chain c = resolve(i);
                chains_[i.w[1]] = c;
                // With a = chain(u, i) and b = chain(a, j), b becomes chain(u, i, j) and no longer
                // needs a. Chains with other roots are left as they are.
                if (uniforms_.count(c.root) && i.w[2] != c.root) {
                    // Fold the chain it was built on into it.
                    std::vector<uint32_t> w = {i.w[0], i.w[1], c.root};
                    w.insert(w.end(), c.indices.begin(), c.indices.end());
                    i.w = std::move(w);
                }
                body.push_back(i);
            } else if (i.op == SpvOpLoad && i.w.size() >= 3 && needsExpansion(i.w[0]) && chainFor(i.w[2])) {
                Chain c = *chainFor(i.w[2]);
                // The last piece emitted defines the load's original result id, so the
                // instructions that use the value need no change.
                expand(i.w[0], i.w[1], c, body);
            } else {
                body.push_back(i);
            }
        }
        // Chains into uniform blocks that nothing uses any more. Pointers are
        // only used by code, so only words inside functions count (a literal that happens
        // to equal the id merely keeps the chain, and translation then reports it).
        std::map<uint32_t, int> uses;
        bool inFunction = false;
        for (const Inst& i : body) {
            if (i.op == SpvOpFunction)
                inFunction = true;
            // OpLine carries line and column numbers, which would otherwise be counted as uses of
            // ids with the same value.
            if (inFunction && i.op != SpvOpLine && i.op != SpvOpNoLine)
                for (size_t k = 0; k < i.w.size(); ++k)
                    if (!(definesResult(i) && k == 1))
                        ++uses[i.w[k]];
            if (i.op == SpvOpFunctionEnd)
                inFunction = false;
        }
        std::vector<Inst> kept;
        for (const Inst& i : body) {
            bool chain = i.op == SpvOpAccessChain || i.op == SpvOpInBoundsAccessChain;
            // One pass is enough: after folding, no uniform chain is built on another, so removing
            // one cannot leave a second one unused.
            if (chain && uniforms_.count(chains_[i.w[1]].root) && uses[i.w[1]] == 0)
                continue;
            kept.push_back(i);
        }
        // The header goes out with the id bound already raised by NewId for each id handed out
        // here.
        return module_.Words(kept, declarations_);
    }

private:
    SpirvInstructions module_;
    // Emitted in this order, so a type has to be added before a constant or pointer that refers to
    // it.
    std::vector<Inst> declarations_;
    std::map<uint32_t, Inst> types_;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> pointers_;  // (storage, pointee) -> id
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> constants_; // (type, value) -> id
    std::map<uint32_t, uint32_t> constantValues_;
    // 0 until a signed 32-bit int type is found or declared; 0 is not a valid id.
    uint32_t intType_ = 0;
    std::set<uint32_t> uniforms_;
    std::map<uint32_t, Chain> chains_;
    std::map<uint32_t, uint32_t> resultTypes_;

    static bool definesResult(const Inst& i)
    {
        bool hasResult = false, hasType = false;
        // True for both only where word 0 is the type and word 1 the result. Type declarations
        // have a result but no type, and their id is word 0.
        SpvHasResultAndType(static_cast<SpvOp>(i.op), &hasResult, &hasType);
        return hasResult && hasType;
    }

    void index(const Inst& i)
    {
        switch (i.op) {
        case SpvOpTypeInt:
            types_[i.w[0]] = i;
            if (i.w.size() >= 3 && i.w[1] == 32 && i.w[2] == 1 && !intType_)
                intType_ = i.w[0];
            break;
        case SpvOpTypePointer:
            types_[i.w[0]] = i;
            // The first of several equal pointer types is the one reused; the others are still
            // kept in types_.
            if (!pointers_.count({i.w[1], i.w[2]}))
                pointers_[{i.w[1], i.w[2]}] = i.w[0];
            break;
        case SpvOpTypeArray:
        case SpvOpTypeStruct:
        case SpvOpTypeVector:
        case SpvOpTypeMatrix:
        case SpvOpTypeFloat:
        case SpvOpTypeBool:
            types_[i.w[0]] = i;
            break;
        case SpvOpConstant:
            if (i.w.size() >= 3) {
                // insert keeps the first constant with this type and value, while constantValues_
                // records each id, so array lengths resolve through duplicates too.
                constants_.insert({{i.w[0], i.w[2]}, i.w[1]});
                constantValues_[i.w[1]] = i.w[2];
            }
            break;
        case SpvOpVariable:
            // Textures and samplers use another storage class and so never count as a root here.
            if (i.w.size() >= 3 && i.w[2] == SpvStorageClassUniform)
                uniforms_.insert(i.w[1]);
            break;
        default:
            break;
        }
        if (definesResult(i) && i.w.size() >= 2)
            resultTypes_[i.w[1]] = i.w[0];
    }

    const Inst* type(uint32_t id) const
    {
        auto it = types_.find(id);
        return it == types_.end() ? nullptr : &it->second;
    }

    // Looks through nested structs. Vectors and matrices count as array-free and are loaded whole,
    // as are types that index() does not record.
    bool containsArray(uint32_t typeId) const
    {
        const Inst* t = type(typeId);
        if (!t)
            return false;
        if (t->op == SpvOpTypeArray)
            return true;
        if (t->op == SpvOpTypeStruct)
            for (size_t k = 1; k < t->w.size(); ++k)
                if (containsArray(t->w[k]))
                    return true;
        return false;
    }

    bool needsExpansion(uint32_t typeId) const { return containsArray(typeId); }

    Chain resolve(const Inst& i) const
    {
        Chain c;
        auto base = chains_.find(i.w[2]);
        if (base != chains_.end())
            c = base->second;
        else
            c.root = i.w[2];
        // The ids after the base are appended to the base's own path, so the result is always
        // relative to the root.
        c.indices.insert(c.indices.end(), i.w.begin() + 3, i.w.end());
        return c;
    }

    // The chain of a pointer rooted in a uniform block, or null.
    const Chain* chainFor(uint32_t pointer)
    {
        auto it = chains_.find(pointer);
        // Null as well for a pointer that is not the result of an access chain, the variable
        // itself included.
        if (it != chains_.end())
            return uniforms_.count(it->second.root) ? &it->second : nullptr;
        return nullptr;
    }

    uint32_t newId() { return module_.NewId(); }

    uint32_t pointerTo(uint32_t pointee)
    {
        // Each pointer type is declared at most once and then shared by all expanded loads.
        auto it = pointers_.find({SpvStorageClassUniform, pointee});
        if (it != pointers_.end())
            return it->second;
        uint32_t id = newId();
        Inst p{SpvOpTypePointer, {id, SpvStorageClassUniform, pointee}};
        declarations_.push_back(p);
        types_[id] = p;
        pointers_[{SpvStorageClassUniform, pointee}] = id;
        return id;
    }

    uint32_t intConstant(uint32_t value)
    {
        // SPIR-V allows only one declaration of the same int type, so a new one is added just when
        // the module has none.
        if (!intType_) {
            intType_ = newId();
            Inst t{SpvOpTypeInt, {intType_, 32, 1}};
            declarations_.push_back(t);
            types_[intType_] = t;
        }
        auto it = constants_.find({intType_, value});
        if (it != constants_.end())
            return it->second;
        uint32_t id = newId();
        declarations_.push_back({SpvOpConstant, {intType_, id, value}});
        constants_[{intType_, value}] = id;
        return id;
    }

    // Loads a value of typeId from the uniform location `at` into `result`, one element
    // or member at a time wherever the value holds arrays.
    void expand(uint32_t typeId, uint32_t result, const Chain& at, std::vector<Inst>& out)
    {
        const Inst* t = type(typeId);
        if (!t)
            throw std::runtime_error("malformed SPIR-V module: unknown type");
        // End of the recursion: one chain and one load, which writes directly to the id the caller
        // asked for.
        if (!containsArray(typeId)) {
            uint32_t ptr = newId();
            std::vector<uint32_t> w = {pointerTo(typeId), ptr, at.root};
            w.insert(w.end(), at.indices.begin(), at.indices.end());
            out.push_back({SpvOpAccessChain, w});
            out.push_back({SpvOpLoad, {typeId, result, ptr}});
            return;
        }
        std::vector<uint32_t> parts;
        std::vector<uint32_t> elementTypes;
        if (t->op == SpvOpTypeArray) {
            // An array type names the id of its length constant, so the number has to be looked
            // up.
            auto len = constantValues_.find(t->w[2]);
            if (len == constantValues_.end())
                throw std::runtime_error("malformed SPIR-V module: array length");
            elementTypes.assign(len->second, t->w[1]);
        } else {
            // Word 0 is the struct's own id; the member types follow.
            elementTypes.assign(t->w.begin() + 1, t->w.end());
        }
        // For struct { float4 a; float b[2]; } at path p this loads p.0, then p.1.0 and p.1.1,
        // builds b from the last two, and finally the struct from a and b: three loads and two
        // constructs.
        for (uint32_t k = 0; k < elementTypes.size(); ++k) {
            Chain sub = at;
            sub.indices.push_back(intConstant(k));
            uint32_t part = newId();
            expand(elementTypes[k], part, sub, out);
            parts.push_back(part);
        }
        std::vector<uint32_t> w = {typeId, result};
        w.insert(w.end(), parts.begin(), parts.end());
        // Comes after the parts because their ids must be defined before use, and their order must
        // match the elements or members.
        out.push_back({SpvOpCompositeConstruct, w});
    }
};

} // namespace

// Works on its own copy and returns a new module; the input words stay unchanged. Throws
// std::runtime_error on a malformed header or instruction length.
std::vector<uint32_t> RewriteUniformArrayAccess(const std::vector<uint32_t>& words)
{
    return Rewriter(words).Run();
}

} // namespace ShaderCompiler
