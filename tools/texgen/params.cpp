/*
 * Reads lines of a key and its values, with includes merged in, into one map of strings. Numbers
 * are converted and checked only when a getter asks for them. Getters reach the map through
 * Values, which records the key in used_, so CheckAllUsed belongs after all reading is done. That
 * record changes even in const calls and has no lock, so read parameters before starting threads.
 */
#include "params.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace Texgen {

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Error("cannot open parameter file " + path);
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad())
        throw Error("cannot read parameter file " + path);
    // An empty file sets the fail bit on s, not on in, so it yields an empty string and no error
    // here.
    return s.str();
}

// Keeps the slash so the result can be put directly before a file name: "a/b.txt" gives "a/", and
// "b.txt" gives an empty prefix.
std::string DirectoryOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void ParseInto(const std::string& text, const std::string& origin, const std::string& includeDir,
               std::map<std::string, std::vector<std::string>>& values, int depth)
{
    // The top text has depth 0, so eight nested levels pass. This also ends a file that includes
    // itself.
    if (depth > 8)
        throw Error(origin + ": includes nested too deeply");
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // The cut applies anywhere in the line, so a value cannot contain '#'.
        size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string key;
        if (!(words >> key))
            continue;
        std::vector<std::string> vals;
        for (std::string w; words >> w;)
            vals.push_back(w);
        const std::string where = origin + ":" + std::to_string(number);
        if (vals.empty())
            throw Error(where + ": key '" + key + "' has no value");
        if (key == "include") {
            if (vals.size() != 1)
                throw Error(where + ": include takes one file name");
            // Names resolve against the directory of the including file, not the working
            // directory.
            const std::string path = includeDir + vals[0];
            ParseInto(ReadFile(path), path, DirectoryOf(path), values, depth + 1);
            continue;
        }
        // All included files share this map, so a key repeated across files is an error too, and
        // an include cannot serve as overridable defaults.
        if (values.count(key))
            throw Error(where + ": key '" + key + "' given twice");
        values[key] = vals;
    }
}

float ParseFloat(const std::string& s, const std::string& what)
{
    const char* begin = s.c_str();
    char* end = nullptr;
    errno = 0;
    float v = std::strtof(begin, &end);
    // The whole word must convert: "1.5x" stops at the x and is rejected. strtof also accepts
    // "inf" and "nan", which the finite test refuses.
    if (end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(v))
        throw Error(what + ": '" + s + "' is not a number");
    return v;
}

} // namespace

Params Params::Parse(const std::string& text, const std::string& origin, const std::string& includeDir)
{
    Params p;
    p.origin_ = origin;
    ParseInto(text, origin, includeDir, p.values_, 0);
    return p;
}

Params Params::Load(const std::string& path)
{
    return Parse(ReadFile(path), path, DirectoryOf(path));
}

// Does not mark the key as used, so a key that is only tested still fails CheckAllUsed.
bool Params::Has(const std::string& key) const
{
    return values_.count(key) != 0;
}

const std::vector<std::string>& Params::Values(const std::string& key) const
{
    auto it = values_.find(key);
    if (it == values_.end())
        throw Error(origin_ + ": missing key '" + key + "'");
    used_.insert(key);
    return it->second;
}

std::string Params::String(const std::string& key) const
{
    const auto& v = Values(key);
    if (v.size() != 1)
        throw Error(origin_ + ": key '" + key + "' takes one value");
    return v[0];
}

int Params::Int(const std::string& key) const
{
    const std::string s = String(key);
    const char* begin = s.c_str();
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(begin, &end, 10);
    // The limit of 2^30 either way keeps the cast to int in range even where long is wider.
    if (end == begin || *end != '\0' || errno == ERANGE || v < -(1L << 30) || v > (1L << 30))
        throw Error(origin_ + ": key '" + key + "': '" + s + "' is not an integer");
    return static_cast<int>(v);
}

// Both bounds are inclusive.
int Params::Int(const std::string& key, int lo, int hi) const
{
    int v = Int(key);
    if (v < lo || v > hi)
        throw Error(origin_ + ": key '" + key + "' must lie in " + std::to_string(lo) + ".." + std::to_string(hi) +
                    ", got " + std::to_string(v));
    return v;
}

float Params::Float(const std::string& key) const
{
    return ParseFloat(String(key), origin_ + ": key '" + key + "'");
}

std::vector<float> Params::Floats(const std::string& key, size_t count) const
{
    const auto& v = Values(key);
    if (v.size() != count)
        throw Error(origin_ + ": key '" + key + "' takes " + std::to_string(count) + " values");
    std::vector<float> out;
    for (const auto& s : v)
        out.push_back(ParseFloat(s, origin_ + ": key '" + key + "'"));
    return out;
}

// Accepts however many values the key has; the caller checks the count, as MakeGradient does for
// its groups of four.
std::vector<float> Params::FloatList(const std::string& key) const
{
    std::vector<float> out;
    for (const auto& s : Values(key))
        out.push_back(ParseFloat(s, origin_ + ": key '" + key + "'"));
    return out;
}

Color Params::Colour(const std::string& key) const
{
    auto v = Floats(key, 3);
    return {v[0], v[1], v[2]};
}

// Replaces an existing key without the duplicate error. The text is stored as one value and not
// split, so "1 2 3" would fail a Colour lookup.
void Params::Set(const std::string& key, const std::string& value)
{
    values_[key] = {value};
}

// Reports the first unread key in map order; called before the getters, it would reject valid
// keys.
void Params::CheckAllUsed() const
{
    for (const auto& kv : values_)
        if (!used_.count(kv.first))
            throw Error(origin_ + ": unknown key '" + kv.first + "'");
}

} // namespace Texgen
