#pragma once
// A scene read from a PSG file: its meshes and its drawables, each drawable one
// mesh with the parameters its shader uses, by name.

#include "plexa/psg/mesh.h"
#include "plexa/psg/parameter.h"
#include "quor/array.h"
#include "quor/hashmap.h"
#include "quor/object.h"
#include "quor/string.h"

namespace Plexa {
namespace Psg {

class Drawable : public Quor::Object {
public:
    typedef Quor::HashMap<Quor::String, Quor::Managed<Plexa::Parameter>> ParameterMap;

    // Null until the reader assigns it.
    Mesh* GetMesh() const { return MeshRef.GetPointer(); }

    // The parameter under name; raises "Map does not contain the given key" when absent.
    Plexa::Parameter* Get(const Quor::String& name) const { return Parameters.Get(name).Get(); }
    // The parameter under name, or null.
    Plexa::Parameter* TryGet(const Quor::String& name) const
    {
        Quor::Managed<Plexa::Parameter> p;
        return Parameters.TryGet(name, p) ? p.GetPointer() : nullptr;
    }
    bool TryGet(const Quor::String& name, Quor::Managed<Plexa::Parameter>& parameter) const
    {
        return Parameters.TryGet(name, parameter);
    }

    // Name-parameter pairs in the map's bucket order:
    //   for (int i = d.Begin(); i != d.End(); i = d.Next(i)) use d.GetName(i), d.GetParameter(i)
    int GetParameterCount() const { return Parameters.Count(); }
    int Begin() const { return Parameters.Begin(); }
    int Next(int i) const { return Parameters.Next(i); }
    int End() const { return Parameters.End(); }
    const Quor::String& GetName(int i) const { return Parameters.GetKey(i); }
    Plexa::Parameter* GetParameter(int i) const { return Parameters.GetValue(i).Get(); }

    ParameterMap Parameters;
    // Shared with the scene's mesh list.
    Quor::Managed<Mesh> MeshRef;
};

class Scene : public Quor::Object {
public:
    int GetMeshCount() const { return Meshes.Count(); }
    Mesh* GetMesh(int i) const { return Meshes.Get(i).Get(); }
    int GetDrawableCount() const { return Drawables.Count(); }
    Drawable* GetDrawable(int i) const { return Drawables.Get(i).Get(); }

    // In file order.
    Quor::Array<Quor::Managed<Mesh>> Meshes;
    Quor::Array<Quor::Managed<Drawable>> Drawables;
};

} // namespace Psg
} // namespace Plexa
