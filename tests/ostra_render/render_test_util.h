#pragma once
// Shared set-up of the render tests: one headless device for the process (the
// engine's caches live as long as the process and keep that device's objects),
// a file system that reads files the tests write before the built content, and
// helpers to write images, scenes and programs and to read textures back.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "quor/exception.h"
#include "quor/filesystem.h"
#include "quor/string.h"

namespace Rastel {
class Texture;
}

namespace rendertest {

std::string text(const Quor::String& s);

// Opens a name from the scratch folder when the test wrote it there, else from the
// built content folder ("run/cache"); counts every request by name.
class OverlayFileSystem : public Quor::FileSystem {
public:
    OverlayFileSystem(const std::string& scratch, const std::string& content);
    Quor::Stream* OpenFile(const Quor::String& name, Quor::FileMode mode) override;
    int Opens(const std::string& name) const;

    const std::string& Scratch() const { return mScratch; }

private:
    std::string mScratch;
    Quor::Managed<Quor::NativeFileSystem> mScratchFs;
    Quor::Managed<Quor::NativeFileSystem> mContentFs;
    std::map<std::string, int> mOpens;
};

// The process's file system (set up by the environment).
OverlayFileSystem& Files();

// Scratch files.
void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes);
// rgba: width * height * 4 bytes, top row first; RGB is written when alpha is false.
void WritePng(const std::string& name, int width, int height, const std::vector<uint8_t>& rgba, bool alpha = true);
void WriteJpeg(const std::string& name, int width, int height, const std::vector<uint8_t>& rgba);
// Compiles HLSL into NAME.compiled in the scratch folder.
void WriteProgram(const std::string& name, const std::string& hlsl);

// A level (or cube face level) of a texture as tightly packed bytes, top row first.
std::vector<uint8_t> ReadTexture(Rastel::Texture* texture, int subresource, int* width = nullptr,
                                 int* height = nullptr);

// Runs f and returns the Quor::Exception it raises; fails when it raises none.
template <class F> Quor::Exception Raised(F&& f)
{
    try {
        f();
    } catch (const Quor::Exception& e) {
        return e;
    }
    ADD_FAILURE() << "nothing raised";
    return Quor::Exception("<nothing raised>");
}

// A solid RGBA image.
std::vector<uint8_t> Solid(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a);

} // namespace rendertest
