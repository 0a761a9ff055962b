#pragma once
// Sync tracks: named, sparse keys on a timeline of rows, evaluated at fractional rows.
// The namespace is "Sync": a namespace "sync" would collide with the POSIX function
// sync() that <unistd.h> declares in the global namespace.

#include <cstdint>
#include <map>
#include <string>

namespace Sync {
// How the value runs from a key to the next one.
enum Interpolation : int {
    Step = 0,   // this key's value, constant
    Linear = 1, // straight line to the next key's value
    Smooth = 2, // cosine ease-in-out
    Ramp = 3,   // quadratic ease-in (t squared)
};

struct Key {
    float value = 0.0f;
    int type = Step; // any value other than Linear, Smooth and Ramp acts as Step
};

class Track {
public:
    explicit Track(std::string name) : name_(std::move(name)) {}

    const std::string& GetName() const { return name_; }
    const std::map<uint32_t, Key>& GetKeys() const { return keys_; }

    // Sets the key at a row, replacing a key already there.
    void SetKey(uint32_t row, float value, int type);
    // Removes the key at a row (nothing when there is none).
    void DeleteKey(uint32_t row) { keys_.erase(row); }
    // Removes every key.
    void ClearKeys() { keys_.clear(); }

    // Reads a ".track" file: a little-endian u32 key count, then per key a u32 row,
    // an f32 value and a signed byte interpolation type; keys in any order, a later
    // key at the same row replaces the earlier one. Returns false if the file cannot
    // be opened (the track is unchanged). A short read ends loading and keeps the
    // keys read so far (then also false); a count larger than the file only reads
    // what is there.
    bool Load(const std::string& fileName);

    // The value at a row: 0 without keys; the first key's value before the first key
    // (rows below 0 included); the last key's value at or after the last key;
    // otherwise interpolated by the type of the key at or before floor(row).
    float GetValue(float row) const;

private:
    std::string name_;
    std::map<uint32_t, Key> keys_;
};
} // namespace Sync
