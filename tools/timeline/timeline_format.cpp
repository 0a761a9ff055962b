/*
 * Parses sync project XML and text camera paths into plain structs, and converts those structs to
 * the records the Sync encoders take. The parsers stop at the first problem, put a message in
 * error and return false. The functions that take a path load the file and hand its text to their
 * ...Text counterparts, which do the parsing. After a failure the output may be partly filled, so
 * callers must check the result before encoding.
 */
#include "timeline_format.h"

#include "ostra/sync/syncfiles.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace Timeline {
namespace {
std::string where(const std::string& file, int line)
{
    return file + ":" + std::to_string(line) + ": ";
}

// Accepts decimal digits with nothing before or after them, up to limit. On its own, strtoull
// would skip leading spaces and turn "-1" into a huge value, hence the checks on the first
// character. On failure out is left alone.
bool parseUnsigned(const char* text, uint64_t limit, uint64_t& out)
{
    if (!text || !*text || *text == '-' || *text == '+' || std::isspace(static_cast<unsigned char>(*text)))
        return false;
    // strtoull sets errno on overflow but never clears it, so an old error would make a valid
    // number fail.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno || *end || v > limit)
        return false;
    out = v;
    return true;
}

// Unlike parseUnsigned this allows a sign, so "+2" and "-2" both pass if they are in range.
bool parseSigned(const char* text, long long low, long long high, long long& out)
{
    if (!text || !*text || std::isspace(static_cast<unsigned char>(*text)))
        return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno || *end || v < low || v > high)
        return false;
    out = v;
    return true;
}

// strtof also reads "inf" and "nan", which isfinite refuses. A value too large for a float, such
// as "1e39", fails as well.
bool parseFloat(const char* text, float& out)
{
    if (!text || !*text || std::isspace(static_cast<unsigned char>(*text)))
        return false;
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    if (errno || *end || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

bool parseDouble(const char* text, double& out)
{
    if (!text || !*text || std::isspace(static_cast<unsigned char>(*text)))
        return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (errno || *end || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

bool readFile(const std::string& path, std::string& text, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open the file";
        return false;
    }
    std::ostringstream s;
    // Inserting an empty buffer sets failbit on s, not on in, so an empty file reads as empty
    // text. The parsers then decide: malformed XML for a project, no keys for a camera path.
    s << in.rdbuf();
    if (in.bad()) {
        error = path + ": cannot read the file";
        return false;
    }
    text = s.str();
    return true;
}

// The name becomes part of a file name in TrackFileName, so path separators of both kinds are
// refused.
bool validTrackName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    return name.find_first_of("/\\") == std::string::npos;
}

// Reads one XML element's required attribute.
const char* requiredAttribute(const tinyxml2::XMLElement* e, const char* name, const std::string& file,
                              std::string& error)
{
    const char* value = e->Attribute(name);
    if (!value)
        error = where(file, e->GetLineNum()) + "<" + e->Name() + "> needs the attribute '" + name + "'";
    return value;
}

bool parseTrack(const tinyxml2::XMLElement* element, const std::string& file, TrackSource& track, std::string& error)
{
    const char* name = requiredAttribute(element, "name", file, error);
    if (!name)
        return false;
    track.name = name;
    if (!validTrackName(track.name)) {
        error = where(file, element->GetLineNum()) + "invalid track name '" + track.name + "'";
        return false;
    }
    // Rows are compared as numbers, so "8" and "08" count as the same row.
    std::set<uint32_t> seen;
    for (const tinyxml2::XMLElement* k = element->FirstChildElement(); k; k = k->NextSiblingElement()) {
        const std::string at = where(file, k->GetLineNum());
        // Elements other than keys are ignored, as the editor does.
        if (std::strcmp(k->Name(), "key") != 0)
            continue;
        const char* row = requiredAttribute(k, "row", file, error);
        // The value is looked up only once the row was found, so error names the first missing
        // attribute and one null check covers both.
        const char* value = row ? requiredAttribute(k, "value", file, error) : nullptr;
        if (!value)
            return false;
        // A key without an interpolation steps, as the editor reads it.
        const char* type = k->Attribute("interpolation");
        if (!type)
            type = "0";
        TrackKey key;
        uint64_t r;
        if (!parseUnsigned(row, UINT32_MAX, r)) {
            error = at + "row '" + row + "' is not a whole number of rows";
            return false;
        }
        key.row = static_cast<uint32_t>(r);
        if (!parseFloat(value, key.value)) {
            error = at + "value '" + value + "' is not a finite number";
            return false;
        }
        long long t;
        if (!parseSigned(type, 0, 3, t)) {
            error = at + "interpolation '" + type + "' is not 0 (step), 1 (linear), 2 (smooth) or 3 (ramp)";
            return false;
        }
        key.interpolation = static_cast<int8_t>(t);
        if (!seen.insert(key.row).second) {
            error = at + "a second key on row " + row + " in track '" + track.name + "'";
            return false;
        }
        track.keys.push_back(key);
    }
    // The XML may list keys in any order: rows 16, 0, 8 end up as 0, 8, 16. Rows are unique by
    // now, so the unstable sort has just one possible result.
    std::sort(track.keys.begin(), track.keys.end(), [](const TrackKey& a, const TrackKey& b) { return a.row < b.row; });
    return true;
}

// A name gives its index in the table, so "catmullrom" yields 3 and "easein" 5; case matters.
// Other words must be whole numbers that fit int8_t: "-7" passes unchanged, "128" fails.
bool interpolationByName(const std::string& word, int8_t& out)
{
    static const char* const names[] = {"hold", "linear", "smooth", "catmullrom", "cubic", "easein"};
    for (int i = 0; i < 6; ++i)
        if (word == names[i]) {
            out = static_cast<int8_t>(i);
            return true;
        }
    long long v;
    if (parseSigned(word.c_str(), -128, 127, v)) {
        out = static_cast<int8_t>(v);
        return true;
    }
    return false;
}

// Reads "pos X Y Z", "rot Y P R" and "fov F" groups into a camera value until a word
// that is none of them. Each group may appear once per value.
bool parseCameraGroups(const std::vector<std::string>& words, size_t& i, CameraValue& value, const std::string& at,
                       std::string& error)
{
    // These flags last for one call, so a group given in the arrival can appear again after "cut".
    bool hasPos = false, hasRot = false, hasFov = false;
    while (i < words.size()) {
        const std::string& w = words[i];
        int count;
        float* target;
        bool* seen;
        if (w == "pos")
            count = 3, target = value.position, seen = &hasPos;
        else if (w == "rot")
            count = 3, target = value.rotation, seen = &hasRot;
        else if (w == "fov")
            count = 1, target = &value.fov, seen = &hasFov;
        else
            return true;
        if (*seen) {
            error = at + "'" + w + "' given twice";
            return false;
        }
        *seen = true;
        for (int c = 0; c < count; ++c) {
            // The size check comes first, so a line ending in "pos 1 2" fails instead of reading
            // past the end of words.
            if (i + 1 + c >= words.size() || !parseFloat(words[i + 1 + c].c_str(), target[c])) {
                error = at + "'" + w + "' needs " + std::to_string(count) + (count == 1 ? " number" : " numbers");
                return false;
            }
        }
        // Steps over the keyword and its numbers: with "pos" at index 3, i becomes 7. The caller
        // continues from there.
        i += 1 + count;
    }
    return true;
}
} // namespace

bool ParseSyncProjectText(const std::string& text, const std::string& fileName, SyncProject& project,
                          std::string& error)
{
    project = SyncProject();
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        error = where(fileName, doc.ErrorLineNum()) + "malformed XML (" + doc.ErrorName() + ")";
        return false;
    }
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (!root || std::strcmp(root->Name(), "sync") != 0) {
        error = where(fileName, root ? root->GetLineNum() : 1) + "the root element must be <sync>";
        return false;
    }
    // The length is the editor's view setting: it may be missing, and keys at or after
    // it are kept, as the editor keeps them.
    if (const char* rows = root->Attribute("rows")) {
        uint64_t r;
        // Zero is refused because project.rows uses 0 to mean that the length is missing.
        if (!parseUnsigned(rows, UINT32_MAX, r) || r == 0) {
            error = where(fileName, root->GetLineNum()) + "rows '" + rows + "' is not a positive whole number";
            return false;
        }
        project.rows = static_cast<uint32_t>(r);
    }
    // One set serves the whole document, so names must differ even across several <tracks>
    // elements.
    std::set<std::string> names;
    for (const tinyxml2::XMLElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (std::strcmp(e->Name(), "tracks") == 0) {
            for (const tinyxml2::XMLElement* t = e->FirstChildElement(); t; t = t->NextSiblingElement()) {
                if (std::strcmp(t->Name(), "track") != 0)
                    continue;
                TrackSource track;
                if (!parseTrack(t, fileName, track, error))
                    return false;
                if (!names.insert(track.name).second) {
                    error = where(fileName, t->GetLineNum()) + "a second track named '" + track.name + "'";
                    return false;
                }
                project.tracks.push_back(std::move(track));
            }
        } else if (std::strcmp(e->Name(), "bookmarks") == 0) {
            for (const tinyxml2::XMLElement* b = e->FirstChildElement(); b; b = b->NextSiblingElement()) {
                const std::string bat = where(fileName, b->GetLineNum());
                if (std::strcmp(b->Name(), "bookmark") != 0)
                    continue;
                const char* row = requiredAttribute(b, "row", fileName, error);
                uint64_t br;
                if (!row)
                    return false;
                if (!parseUnsigned(row, UINT32_MAX, br)) {
                    error = bat + "bookmark row '" + row + "' is not a whole number of rows";
                    return false;
                }
                // Bookmarks keep their file order, and repeated rows are kept too.
                project.bookmarks.push_back(static_cast<uint32_t>(br));
            }
        }
    }
    return true;
}

// The path doubles as the file name in messages. If reading fails, && skips the parser and project
// stays unchanged.
bool ParseSyncProject(const std::string& path, SyncProject& project, std::string& error)
{
    std::string text;
    return readFile(path, text, error) && ParseSyncProjectText(text, path, project, error);
}

// Keys are written in the order given; parseTrack has already sorted those of a parsed project.
std::vector<unsigned char> EncodeTrack(const std::vector<TrackKey>& keys)
{
    std::vector<Sync::TrackFileKey> out;
    out.reserve(keys.size());
    for (const TrackKey& k : keys) {
        Sync::TrackFileKey key;
        key.row = k.row;
        key.value = k.value;
        key.type = k.interpolation;
        out.push_back(key);
    }
    return Sync::EncodeTrack(out);
}

std::string TrackFileName(const std::string& folder, const std::string& trackName)
{
    return Sync::TrackFileName(folder, trackName);
}

bool ParseCameraPathText(const std::string& text, const std::string& fileName, std::vector<CameraKeySource>& keys,
                         std::string& error)
{
    keys.clear();
    std::istringstream in(text);
    std::string line;
    // Holds the values the next key inherits. Before the first key these are the defaults of
    // CameraValue.
    CameraValue previous;
    // The increment also runs after continue, so blank and comment lines count and messages give
    // the true line.
    for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        // Splitting on whitespace also drops the '\r' of Windows line endings.
        std::istringstream ws(line);
        std::vector<std::string> words;
        for (std::string w; ws >> w;)
            words.push_back(w);
        if (words.empty())
            continue;
        const std::string at = where(fileName, lineNumber);
        if (words[0] != "key") {
            error = at + "a line must start with 'key', not '" + words[0] + "'";
            return false;
        }
        CameraKeySource key;
        if (words.size() < 2 || !parseDouble(words[1].c_str(), key.time)) {
            error = at + "'key' needs a time in seconds";
            return false;
        }
        if (words.size() < 3 || !interpolationByName(words[2], key.interpolation)) {
            error = at + "'key' needs an interpolation: hold, linear, smooth, catmullrom, cubic, easein or a number "
                         "from -128 to 127";
            return false;
        }
        size_t i = 3;
        key.arrival = previous;
        if (!parseCameraGroups(words, i, key.arrival, at, error))
            return false;
        // Copied after the arrival is parsed, so the departure starts from this key's own values:
        // "pos 1 2 3 cut fov 60" departs from 1 2 3 with fov 60.
        key.departure = key.arrival;
        // parseCameraGroups stops at the first word that is not a group. One "cut" is accepted
        // here; a second one or a misspelt word is left over for the check below.
        if (i < words.size() && words[i] == "cut") {
            ++i;
            if (!parseCameraGroups(words, i, key.departure, at, error))
                return false;
        }
        if (i < words.size()) {
            error = at + "unexpected '" + words[i] + "'";
            return false;
        }
        // The next key inherits the arrival, not the departure: after "pos 1 0 0 cut pos 9 0 0", a
        // key without "pos" arrives at 1 0 0.
        previous = key.arrival;
        keys.push_back(key);
    }
    // The file stores the key count as an i32, and this is the largest value it holds.
    if (keys.size() > 0x7FFFFFFF) {
        error = fileName + ": too many keys";
        return false;
    }
    return true;
}

bool ParseCameraPath(const std::string& path, std::vector<CameraKeySource>& keys, std::string& error)
{
    std::string text;
    return readFile(path, text, error) && ParseCameraPathText(text, path, keys, error);
}

std::vector<unsigned char> EncodeDemoCam(const std::vector<CameraKeySource>& keys)
{
    std::vector<Sync::DemoCamFileKey> out;
    out.reserve(keys.size());
    for (const CameraKeySource& k : keys) {
        Sync::DemoCamFileKey key;
        key.time = k.time;
        key.interpolation = k.interpolation;
        // Both sides use the same layout of seven floats: position in 0 to 2, rotation in 3 to 5,
        // fov in 6.
        for (int side = 0; side < 2; ++side) {
            const CameraValue& v = side == 0 ? k.arrival : k.departure;
            float* to = side == 0 ? key.arrival : key.departure;
            std::copy(v.position, v.position + 3, to);
            std::copy(v.rotation, v.rotation + 3, to + 3);
            to[6] = v.fov;
        }
        out.push_back(key);
    }
    return Sync::EncodeDemoCam(out);
}

bool WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes, std::string& error)
{
    return Sync::WriteFileAtomically(path, bytes, error);
}
} // namespace Timeline
