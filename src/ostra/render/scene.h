#pragma once
// Drawable scenes: a PSG scene turned into device objects. A DrawableScene holds
// one device drawable per PSG drawable (the geometry, shared by every program that
// draws the scene); a DrawCallScene holds one draw call per drawable for one
// program. Scene, the handle effects keep, finds or builds both from a scene name
// and a program; both kinds are cached for the whole run.

#include "ostra/render/resources.h"
#include "plexa/psg/scene.h"
#include "quor/array.h"
#include "quor/object.h"
#include "quor/string.h"
#include "rastel/drawable.h"
#include "rastel/drawcall.h"

namespace Ostra {

class DrawableScene {
public:
    // One device drawable per PSG drawable, in the scene's order. Raises
    // "Unsupported primitive type" for a mesh that is not a triangle list and
    // "Null pointer access attempt" for a drawable without mesh.
    explicit DrawableScene(Plexa::Psg::Scene* scene);

    int GetDrawableCount() const { return mDrawables.Count(); }
    Rastel::Drawable* GetDrawable(int i) const { return mDrawables.Get(i).GetPointer(); }
    // The PSG drawable that drawable i was made from.
    Plexa::Psg::Drawable* GetSource(int i) const { return mSources.Get(i).GetPointer(); }
    // Exchanges the drawables with another scene's (content reload).
    void Swap(DrawableScene& other);

private:
    Quor::Array<Quor::Managed<Rastel::Drawable>> mDrawables;
    Quor::Array<Quor::Managed<Plexa::Psg::Drawable>> mSources;
};

class DrawCallScene {
public:
    DrawCallScene() {}

    // Appends a draw call (retained) made from source (retained).
    void Add(Rastel::DrawCall* drawCall, Plexa::Psg::Drawable* source);

    int GetDrawCallCount() const { return mDrawCalls.Count(); }
    Rastel::DrawCall* GetDrawCall(int i) const { return mDrawCalls.Get(i).GetPointer(); }
    // Source i carries the parameters of the object that draw call i draws.
    Plexa::Psg::Drawable* GetSource(int i) const { return mSources.Get(i).GetPointer(); }
    // Replaces source i (retained; content reload).
    void SetSource(int i, Plexa::Psg::Drawable* source);

private:
    Quor::Array<Quor::Managed<Rastel::DrawCall>> mDrawCalls;
    Quor::Array<Quor::Managed<Plexa::Psg::Drawable>> mSources;
};

class Scene {
public:
    Scene() : mDrawableScene(nullptr), mDrawCallScene(nullptr) {}
    // The scene NAME (read from NAME.psg) drawn with program: cached per (name,
    // program), the geometry cached per name.
    Scene(const Quor::String& name, const Program& program);
    Scene(const char* name, const Program& program);

    // Each raises "Use of non-initialized Scene" when the handle holds nothing.
    DrawableScene* GetDrawableScene() const;
    DrawCallScene* GetDrawCallScene() const;
    int GetDrawCallCount() const { return GetDrawCallScene()->GetDrawCallCount(); }
    Rastel::DrawCall* GetDrawCall(int i) const { return GetDrawCallScene()->GetDrawCall(i); }
    Plexa::Psg::Drawable* GetSource(int i) const { return GetDrawCallScene()->GetSource(i); }
    int GetDrawableCount() const { return GetDrawableScene()->GetDrawableCount(); }
    Rastel::Drawable* GetDrawable(int i) const { return GetDrawableScene()->GetDrawable(i); }

    bool IsNull() const { return mDrawCallScene == nullptr; }

private:
    DrawableScene* mDrawableScene;
    DrawCallScene* mDrawCallScene;
};

// Content reload of the scene NAME: the cached PSG scene, its drawable scene and
// every draw call scene made from it take what NAME.psg holds now, in place; every
// Scene handle and draw call keeps its parameters and states and draws the new
// geometry from the next draw on. True when it did or when the scene is not cached.
// False, with everything as it was and error saying why, when the file cannot be
// read, holds another number of objects, or a new mesh does not fit a program.
bool ReloadScene(const Quor::String& name, Quor::String& error);

} // namespace Ostra
