// Texture parameters: "key value..." lines read from a text file.
#pragma once

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace Texgen {

struct Color {
    float r = 0, g = 0, b = 0;
};

// Every failure of the generator (bad parameters, I/O, encoding) is reported with this.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Params {
public:
    // Parses text; `origin` names the source in error messages, `includeDir` is where
    // "include <file>" lines are resolved.
    static Params Parse(const std::string& text, const std::string& origin, const std::string& includeDir = "");
    static Params Load(const std::string& path);

    bool Has(const std::string& key) const;
    std::string String(const std::string& key) const;
    int Int(const std::string& key) const;
    int Int(const std::string& key, int lo, int hi) const;
    float Float(const std::string& key) const;
    std::vector<float> Floats(const std::string& key, size_t count) const;
    std::vector<float> FloatList(const std::string& key) const; // any count
    Color Colour(const std::string& key) const;

    // Replaces or adds a value (used to shrink sizes for quick runs).
    void Set(const std::string& key, const std::string& value);

    // Throws when a key was given but never read: catches typos in parameter files.
    void CheckAllUsed() const;

    const std::string& Origin() const { return origin_; }

private:
    const std::vector<std::string>& Values(const std::string& key) const;

    std::string origin_;
    std::map<std::string, std::vector<std::string>> values_;
    mutable std::set<std::string> used_;
};

} // namespace Texgen
