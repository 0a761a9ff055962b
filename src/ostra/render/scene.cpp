/*
 * Turns a PSG scene into device drawables and pairs them with a program as draw calls, keeping
 * both in two caches for the whole run. A Scene looks first for a draw call scene under its name
 * and program, then for a drawable scene under the name, and builds what is lacking from the
 * cached PsgScene. Drawables, sources and draw calls correspond by index throughout. ReloadScene
 * relies on that pairing: it builds and checks the new geometry beside the old, then exchanges
 * contents while the cached objects keep their addresses, so Scene handles stay valid.
 */
#include "ostra/render/scene.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "ostra/globals.h"
#include "plexa/psg/mesh.h"
#include "plexa/psg/scene.h"
#include "quor/exception.h"
#include "quor/format.h"
#include "quor/hashmap.h"
#include "quor/selector.h"
#include "rastel/buffer.h"
#include "rastel/device.h"
#include "rastel/drawable.h"
#include "rastel/drawcall.h"
#include "rastel/dx10/drawable.h"
#include "rastel/dx10/drawcall.h"
#include "rastel/dx10/layout.h"
#include "rastel/dx10/program.h"
#include "rastel/layout.h"

namespace Ostra {

namespace {

// The program half compares by address. ReloadProgram changes a cached program in place, so a key
// stays valid across a program reload.
typedef Quor::HashTuple<Quor::Selector, Program> SceneKey;

// The caches; made on first use and never destroyed.
Quor::HashMap<Quor::Selector, DrawableScene*>& drawableScenes()
{
    // Scene handles keep the raw pointers stored here, so an entry must not be deleted or replaced
    // by another object; a reload changes its contents instead.
    static auto* map = new Quor::HashMap<Quor::Selector, DrawableScene*>();
    return *map;
}

Quor::HashMap<SceneKey, DrawCallScene*>& drawCallScenes()
{
    static auto* map = new Quor::HashMap<SceneKey, DrawCallScene*>();
    return *map;
}

// Rejects meshes whose draws would read outside their buffers: attributes beyond
// their vertex, buffers shorter than the vertex count, indices past the last vertex.
void checkMeshBounds(const Plexa::Psg::Mesh& mesh)
{
    // Held in 64 bits so the size products below cannot overflow an int: 100 million vertices of
    // 32 bytes need 3.2 billion bytes.
    const long long vertexCount = mesh.GetVertexCount();
    for (int k = 0; k < mesh.GetVertexBufferCount(); ++k) {
        const Plexa::Psg::MeshBuffer* buffer = mesh.GetVertexBuffer(k);
        if (buffer->GetElementSize() < 0 ||
            static_cast<long long>(buffer->GetSizeInBytes()) < vertexCount * buffer->GetElementSize())
            throw Quor::Exception("Invalid mesh: vertex buffer smaller than its vertices");
    }
    // The attribute's end, not just its start, must lie within the vertex. With a stride of 24,
    // three floats at offset 12 end at 24 and pass; at offset 16 they end at 28 and raise.
    for (int a = 0; a < mesh.GetAttributeCount(); ++a) {
        const Plexa::Psg::AttributePlacement& placement = mesh.GetPlacement(a);
        if (placement.BufferIndex < 0 || placement.BufferIndex >= mesh.GetVertexBufferCount())
            throw Quor::Exception("Invalid mesh: attribute in a missing vertex buffer");
        const int stride = mesh.GetVertexBuffer(placement.BufferIndex)->GetElementSize();
        if (placement.Offset < 0 ||
            static_cast<long long>(placement.Offset) + Quor::FormatInfo::SizeOf(placement.Format) > stride)
            throw Quor::Exception("Invalid mesh: attribute outside its vertex");
    }
    const Plexa::Psg::MeshBuffer* indices = mesh.GetIndexBuffer();
    if (!indices)
        return;
    const int size = indices->GetElementSize();
    const long long count = mesh.GetIndexCount();
    if ((size != 2 && size != 4) || count < 0 || static_cast<long long>(indices->GetSizeInBytes()) < count * size)
        return; // the index size is the drawable's to reject; short buffers are caught below
    const unsigned char* bytes = static_cast<const unsigned char*>(indices->GetData());
    for (long long i = 0; i < count; ++i) {
        // Indices are put together from single bytes, low byte first, so the data needs no
        // alignment: 0x34 0x12 gives 0x1234. With 100 vertices, index 99 passes and 100 raises.
        uint32_t index = bytes[i * size] | (bytes[i * size + 1] << 8);
        if (size == 4)
            index |= static_cast<uint32_t>(bytes[i * size + 2]) << 16 | static_cast<uint32_t>(bytes[i * size + 3])
                                                                            << 24;
        if (index >= static_cast<uint64_t>(vertexCount))
            throw Quor::Exception("Invalid mesh: index past the last vertex");
    }
}

} // namespace

// If any mesh raises, the constructor exits by exception and the two member arrays release the
// drawables and sources gathered so far; the caller never sees a partial scene.
DrawableScene::DrawableScene(Plexa::Psg::Scene* scene)
{
    if (!scene)
        QUOR_THROW(Quor::NullPointerException);
    Rastel::GraphicsDevice* dev = GetDevice();
    for (int d = 0; d < scene->GetDrawableCount(); ++d) {
        Plexa::Psg::Drawable* source = scene->GetDrawable(d);
        Quor::Local<Plexa::Psg::Mesh> mesh(source->MeshRef);

        Quor::Managed<Rastel::InputLayout> layout(dev->CreateInputLayout());
        for (int a = 0; a < mesh->GetAttributeCount(); ++a) {
            const Plexa::Psg::AttributePlacement& placement = mesh->GetPlacement(a);
            layout->AddVertexAttribute(Quor::Selector(mesh->GetAttribute(a).Name), 0, placement.Format,
                                       placement.BufferIndex, placement.Offset);
        }
        if (mesh->GetPrimitiveType() != Plexa::Psg::Mesh::PrimitiveTriangleList)
            throw Quor::Exception("Unsupported primitive type");
        // Checked before any buffer is created, so a bad mesh costs no device memory.
        checkMeshBounds(*mesh);

        Quor::Array<Quor::Managed<Rastel::Buffer>> vertexBuffers;
        for (int k = 0; k < mesh->GetVertexBufferCount(); ++k) {
            Plexa::Psg::MeshBuffer* data = mesh->GetVertexBuffer(k);
            vertexBuffers.Add(Quor::Managed<Rastel::Buffer>(dev->CreateBuffer(
                Rastel::BindVertexBuffer, Rastel::UsageDefault, data->GetSizeInBytes(), data->GetData())));
        }
        // A mesh without indices is drawn from its vertices in order.
        Plexa::Psg::MeshBuffer* indexData = mesh->GetIndexBuffer();
        Quor::Managed<Rastel::Buffer> indexBuffer;
        if (indexData)
            indexBuffer = dev->CreateBuffer(Rastel::BindIndexBuffer, Rastel::UsageDefault, indexData->GetSizeInBytes(),
                                            indexData->GetData());

        Quor::Managed<Rastel::Drawable> drawable(
            dev->CreateDrawable(layout.GetPointer(), Rastel::PrimitiveTypeTriangleList));
        // Slot k must be the mesh's own buffer k, because the layout above refers to buffers by
        // the placement's BufferIndex.
        for (int k = 0; k < vertexBuffers.Count(); ++k)
            drawable->SetVertexBuffer(k, vertexBuffers.Get(k).GetPointer(), mesh->GetVertexBuffer(k)->GetElementSize());
        drawable->SetVertexCount(mesh->GetVertexCount());
        if (indexData) {
            drawable->SetIndexBuffer(indexBuffer.GetPointer(), indexData->GetElementSize());
            drawable->SetIndexCount(mesh->GetIndexCount());
        }

        // The scene owns source, while the Managed below takes over a reference without adding
        // one, so it needs a reference of its own.
        source->Retain();
        mDrawables.Add(drawable);
        mSources.Add(Quor::Managed<Plexa::Psg::Drawable>(source));
    }
}

// Both arrays move together, otherwise GetSource(i) would no longer belong to GetDrawable(i).
void DrawableScene::Swap(DrawableScene& other)
{
    std::swap(mDrawables, other.mDrawables);
    std::swap(mSources, other.mSources);
}

void DrawCallScene::SetSource(int i, Plexa::Psg::Drawable* source)
{
    if (source)
        source->Retain();
    mSources.Get(i) = source;
}

// Null arguments are stored as null entries rather than skipped, which keeps draw calls and
// sources at matching indices.
void DrawCallScene::Add(Rastel::DrawCall* drawCall, Plexa::Psg::Drawable* source)
{
    if (drawCall)
        drawCall->Retain();
    if (source)
        source->Retain();
    mDrawCalls.Add(Quor::Managed<Rastel::DrawCall>(drawCall));
    mSources.Add(Quor::Managed<Plexa::Psg::Drawable>(source));
}

Scene::Scene(const char* name, const Program& program) : Scene(Quor::String(name), program) {}

Scene::Scene(const Quor::String& name, const Program& program) : mDrawableScene(nullptr), mDrawCallScene(nullptr)
{
    const Quor::Selector sceneName(name);
    const SceneKey key(sceneName, program);
    DrawCallScene* cached = nullptr;
    if (drawCallScenes().TryGet(key, cached)) {
        // Get finds an entry here because a draw call scene is cached only after its drawable
        // scene, and neither is removed.
        mDrawableScene = drawableScenes().Get(sceneName);
        mDrawCallScene = cached;
        return;
    }

    DrawableScene* drawables = nullptr;
    if (!drawableScenes().TryGet(sceneName, drawables)) {
        PsgScene psg(name);
        std::unique_ptr<DrawableScene> built(new DrawableScene(psg.Get()));
        // The unique_ptr lets go only after Add has succeeded, so a raising Add leaks nothing. The
        // geometry stays cached even if making the draw calls below fails, and the next request
        // reuses it.
        drawableScenes().Add(sceneName, built.get());
        drawables = built.release();
    }

    std::unique_ptr<DrawCallScene> calls(new DrawCallScene());
    for (int i = 0; i < drawables->GetDrawableCount(); ++i) {
        if (program.IsNull())
            throw Quor::Exception("Use of non-initialized Program");
        Quor::Managed<Rastel::DrawCall> call(
            GetDevice()->CreateDrawCall(drawables->GetDrawable(i), program.GetPointer()));
        calls->Add(call.GetPointer(), drawables->GetSource(i));
    }
    // Cached only once every draw call exists, so a failure in the loop leaves no incomplete entry
    // for later requests to find.
    drawCallScenes().Add(key, calls.get());
    mDrawableScene = drawables;
    mDrawCallScene = calls.release();
}

bool ReloadScene(const Quor::String& name, Quor::String& error)
{
    const Quor::Selector sceneName(name);
    Plexa::Psg::Scene* cachedPsg = CachedPsgScene(name);
    if (!cachedPsg)
        return true;
    try {
        Quor::Local<Plexa::Psg::Scene> fresh(ReadPsgScene(name));
        DrawableScene* current = nullptr;
        std::unique_ptr<DrawableScene> built;
        std::vector<DrawCallScene*> users;
        // When only the PSG scene is cached, there is no geometry to replace and just its contents
        // are exchanged at the end.
        if (drawableScenes().TryGet(sceneName, current)) {
            built.reset(new DrawableScene(fresh.Get()));
            // Draw calls are matched to drawables by index, so with 5 objects cached and 6 in the
            // file the sixth would have no draw call in any existing scene.
            if (built->GetDrawableCount() != current->GetDrawableCount()) {
                error = name + ": the scene now has " + Quor::String(built->GetDrawableCount()) +
                        " objects instead of " + Quor::String(current->GetDrawableCount()) + "; restart to use it";
                return false;
            }
            Quor::HashMap<SceneKey, DrawCallScene*>& calls = drawCallScenes();
            // The key includes the program, so the name alone cannot be looked up; the whole map
            // is walked to find each program's entry for this scene.
            for (int it = calls.Begin(); it != calls.End(); it = calls.Next(it)) {
                if (!(calls.GetKey(it).First == sceneName))
                    continue;
                DrawCallScene* scene = calls.GetValue(it);
                // Every new mesh must fit every program that draws it before anything changes.
                for (int i = 0; i < scene->GetDrawCallCount(); ++i)
                    static_cast<Rastel::DX10Drawable*>(built->GetDrawable(i))
                        ->GetDX10InputLayout()
                        ->Finalize(
                            static_cast<Rastel::DX10Program*>(calls.GetKey(it).Second.GetPointer())->GetVertexShader());
                users.push_back(scene);
            }
        }
        // Commit: nothing below raises.
        if (built) {
            // This must come before the Swap, while built still holds the new drawables;
            // afterwards it holds the old ones.
            for (DrawCallScene* scene : users)
                for (int i = 0; i < scene->GetDrawCallCount(); ++i) {
                    static_cast<Rastel::DX10DrawCall*>(scene->GetDrawCall(i))
                        ->ReplaceDrawable(static_cast<Rastel::DX10Drawable*>(built->GetDrawable(i)));
                    scene->SetSource(i, built->GetSource(i));
                }
            // current keeps its address, which Scene handles hold. The old drawables end up in
            // built and are released with it.
            current->Swap(*built);
        }
        // The cached scene object also stays, so PsgScene handles see the new contents, and its
        // drawables are the same ones the draw call scenes now hold as sources.
        cachedPsg->Meshes = fresh->Meshes;
        cachedPsg->Drawables = fresh->Drawables;
    } catch (const Quor::Exception& e) {
        error = name + ": " + e.GetMessage();
        return false;
    }
    return true;
}

// The constructor sets both pointers together as its last step, so testing mDrawCallScene also
// vouches for mDrawableScene.
DrawableScene* Scene::GetDrawableScene() const
{
    if (!mDrawCallScene)
        throw Quor::Exception("Use of non-initialized Scene");
    return mDrawableScene;
}

DrawCallScene* Scene::GetDrawCallScene() const
{
    if (!mDrawCallScene)
        throw Quor::Exception("Use of non-initialized Scene");
    return mDrawCallScene;
}

} // namespace Ostra
