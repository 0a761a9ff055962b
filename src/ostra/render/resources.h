#pragma once
// The resource cache: programs, 2D textures, cube maps and PSG scenes, each loaded
// once by name through Ostra::CacheFileSystem and kept for the whole run. The
// handles are plain values holding the cached pointer; they neither own nor count
// the resource. Using a handle that holds nothing raises "Use of non-initialized "
// followed by its type name.
//
// Files: a program "NAME" is read from "NAME.compiled", a scene from "NAME.psg",
// textures and cube strips from their own name, which must end in ".jpg" or ".png".

#include <cstdint>

#include "quor/hashmap.h"
#include "quor/string.h"

namespace Rastel {
class Program;
class Texture2D;
class TextureCube;
class OutputLayout;
} // namespace Rastel

namespace Plexa {
namespace Psg {
class Scene;
}
} // namespace Plexa

namespace Ostra {

// The loaders behind the handles, without the cache: each call reads the file again
// and returns a new texture (one reference for the caller).
Rastel::Texture2D* LoadTexture2D(const Quor::String& name);
Rastel::TextureCube* LoadTextureCube(const Quor::String& name);

class Program {
public:
    Program() : mProgram(nullptr) {}
    // The cached program of that name, loaded on first request.
    explicit Program(const Quor::String& name);
    explicit Program(const char* name);
    // As above; a program first requested through this form is loaded with its
    // geometry stage streaming out what outputLayout describes, outputStride bytes
    // per vertex (without stream output when outputLayout is null). The cache is
    // keyed by name alone, so the first request of a name decides how it loads.
    Program(const Quor::String& name, Rastel::OutputLayout* outputLayout, int outputStride);
    Program(const char* name, Rastel::OutputLayout* outputLayout, int outputStride);
    // Wraps a program that is already loaded (or null).
    explicit Program(Rastel::Program* program) : mProgram(program) {}

    // The program; raises "Use of non-initialized Program" when there is none.
    Rastel::Program* Get() const;
    Rastel::Program* operator->() const { return Get(); }
    // The held pointer, possibly null.
    Rastel::Program* GetPointer() const { return mProgram; }
    bool IsNull() const { return mProgram == nullptr; }

    // Equal when both hold the same program.
    bool operator==(const Program& o) const { return mProgram == o.mProgram; }
    bool operator!=(const Program& o) const { return mProgram != o.mProgram; }

private:
    Rastel::Program* mProgram;
};

class Texture2D {
public:
    Texture2D() : mTexture(nullptr) {}
    // The cached texture of that name (a ".jpg" or ".png" file), loaded on first
    // request with a full mip chain in RGBA8.
    explicit Texture2D(const Quor::String& name);
    explicit Texture2D(const char* name);

    // Raises "Use of non-initialized Texture2D" when there is none.
    Rastel::Texture2D* Get() const;
    Rastel::Texture2D* operator->() const { return Get(); }
    Rastel::Texture2D* GetPointer() const { return mTexture; }
    bool IsNull() const { return mTexture == nullptr; }

private:
    Rastel::Texture2D* mTexture;
};

class TextureCube {
public:
    TextureCube() : mTexture(nullptr) {}
    // The cached cube map of that name: a ".png" or ".jpg" strip of six square
    // faces side by side in the device's face order.
    explicit TextureCube(const Quor::String& name);
    explicit TextureCube(const char* name);

    // Raises "Use of non-initialized TextureCube" when there is none.
    Rastel::TextureCube* Get() const;
    Rastel::TextureCube* operator->() const { return Get(); }
    Rastel::TextureCube* GetPointer() const { return mTexture; }
    bool IsNull() const { return mTexture == nullptr; }

private:
    Rastel::TextureCube* mTexture;
};

class PsgScene {
public:
    PsgScene() : mScene(nullptr) {}
    // The cached scene read from NAME.psg.
    explicit PsgScene(const Quor::String& name);
    explicit PsgScene(const char* name);

    // Raises "Use of non-initialized PsgScene" when there is none.
    Plexa::Psg::Scene* Get() const;
    Plexa::Psg::Scene* operator->() const { return Get(); }
    Plexa::Psg::Scene* GetPointer() const { return mScene; }
    bool IsNull() const { return mScene == nullptr; }

private:
    Plexa::Psg::Scene* mScene;
};

// Content reload: the cached resource of that name takes what its file holds now, in
// place, so every handle, draw call and view that holds it uses the new contents from
// the next draw on. True when it did or when nothing of that name is cached (nothing
// uses it yet, so the next request reads the new file). False, with the old resource
// kept and error saying why, when the file cannot be read or its contents cannot
// take the old one's place: a program whose parameters bind differently (see
// Rastel::DX10Program::ReplaceCode), a texture or cube map of another size.
bool ReloadProgram(const Quor::String& name, Quor::String& error);
// Both the 2D texture and the cube map of that name, whichever are cached.
bool ReloadTexture(const Quor::String& name, Quor::String& error);
// A scene: see ReloadScene (scene.h), which also gives its drawables the new geometry.

// The scene read from NAME.psg now, not cached (a new reference); raises the
// reader's exceptions.
Plexa::Psg::Scene* ReadPsgScene(const Quor::String& name);
// The cached scene of that name, or null.
Plexa::Psg::Scene* CachedPsgScene(const Quor::String& name);

} // namespace Ostra

namespace Quor {
// A program handle as a map key: hashed by the program's address.
template <class V> struct HashMapDefaultTraits<Ostra::Program, V> {
    static uint32_t Hash(const Ostra::Program& key)
    {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key.GetPointer()));
    }
    static bool Equals(const Ostra::Program& a, const Ostra::Program& b) { return a == b; }
};
} // namespace Quor
