#include "effects/conescene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "ostra/globals.h"
#include "ostra/render/screenpass.h"
#include "ostra/sync/camera.h"
#include "ostra/sync/syncdevice.h"
#include "ostra/sync/synctrack.h"
#include "plexa/psg/mesh.h"
#include "plexa/psg/scene.h"
#include "quor/exception.h"
#include "quor/rect.h"
#include "rastel/buffer.h"
#include "rastel/device.h"
#include "rastel/drawable.h"
#include "rastel/drawcall.h"
#include "rastel/layout.h"
#include "rastel/output.h"
#include "rastel/texture.h"
#include "rastel/view.h"
#include "stage/parts.h"
#include "stage/skybox.h"

NIMBRA_REGISTER_PART(1, Nimbra::ConeScene);

namespace Nimbra {

const int16_t ConeCorners[12] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
// Radius 2 puts the sides at distance 1 from the centre.
const float ConeSpriteCorners[6] = {0.0f, 2.0f, -1.7320508f, -1.0f, 1.7320508f, -1.0f};

void BuildConeGridPoints(Quor::Vector2t<int16_t> points[ConeGridPointCount])
{
    for (int y = 0; y < ConeGridSize; ++y)
        for (int x = 0; x < ConeGridSize; ++x)
            points[y * ConeGridSize + x] = Quor::Vector2t<int16_t>(static_cast<int16_t>(x), static_cast<int16_t>(y));
}

bool BuildConePositionMesh(const Plexa::Psg::Mesh& mesh, ConePositionMesh& out, float cell)
{
    out.Positions.clear();
    out.Indices.clear();
    if (mesh.GetPrimitiveType() != Plexa::Psg::Mesh::PrimitiveTriangleList)
        return false;
    int attribute = -1;
    for (int a = 0; a < mesh.GetAttributeCount() && a < mesh.GetPlacementCount(); ++a)
        if (mesh.GetAttribute(a).Name == Quor::String("POSITION"))
            attribute = a;
    if (attribute < 0)
        return false;
    const Plexa::Psg::AttributePlacement& placement = mesh.GetPlacement(attribute);
    if (placement.Format != Quor::FormatRGB_32_32_32_Float || placement.BufferIndex < 0 ||
        placement.BufferIndex >= mesh.GetVertexBufferCount())
        return false;
    const Plexa::Psg::MeshBuffer* vertices = mesh.GetVertexBuffer(placement.BufferIndex);
    const long long stride = vertices->GetElementSize();
    const long long vertexCount = mesh.GetVertexCount();
    if (vertexCount <= 0 || placement.Offset < 0 || placement.Offset + 12 > stride ||
        vertices->GetSizeInBytes() < vertexCount * stride)
        return false;
    const Plexa::Psg::MeshBuffer* indexBuffer = mesh.GetIndexBuffer();
    const int indexSize = indexBuffer ? indexBuffer->GetElementSize() : 0;
    const long long count = indexBuffer ? mesh.GetIndexCount() : vertexCount;
    if (indexBuffer &&
        ((indexSize != 2 && indexSize != 4) || count < 0 || indexBuffer->GetSizeInBytes() < count * indexSize))
        return false;

    // Positions are welded by their exact bits, so every triangle keeps its corners.
    struct Key {
        uint32_t Bits[3];
        bool operator==(const Key& o) const { return std::memcmp(Bits, o.Bits, sizeof(Bits)) == 0; }
    };
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            return (static_cast<size_t>(k.Bits[0]) * 73856093u) ^ (static_cast<size_t>(k.Bits[1]) * 19349663u) ^
                   (static_cast<size_t>(k.Bits[2]) * 83492791u);
        }
    };
    std::unordered_map<Key, uint32_t, KeyHash> welded;
    std::vector<int64_t> remap(static_cast<size_t>(vertexCount), -1);
    const unsigned char* vertexBytes = static_cast<const unsigned char*>(vertices->GetData());
    const unsigned char* indexBytes = indexBuffer ? static_cast<const unsigned char*>(indexBuffer->GetData()) : nullptr;
    out.Indices.reserve(static_cast<size_t>(count));
    for (long long i = 0; i < count - count % 3; ++i) {
        uint32_t index = static_cast<uint32_t>(i);
        if (indexSize == 2) {
            uint16_t v;
            std::memcpy(&v, indexBytes + i * 2, 2);
            index = v;
        } else if (indexSize == 4) {
            std::memcpy(&index, indexBytes + i * 4, 4);
        }
        if (index >= static_cast<uint64_t>(vertexCount)) {
            out.Positions.clear();
            out.Indices.clear();
            return false;
        }
        int64_t& mapped = remap[index];
        if (mapped < 0) {
            float p[3];
            std::memcpy(p, vertexBytes + index * stride + placement.Offset, sizeof(p));
            Key key;
            if (cell > 0.0f) {
                for (int k = 0; k < 3; ++k) {
                    const float c = std::floor(p[k] / cell);
                    // Cells past the grid's reach (or of no number) merge nothing safely.
                    if (!(std::fabs(c) < 1e9f)) {
                        out.Positions.clear();
                        out.Indices.clear();
                        return false;
                    }
                    key.Bits[k] = static_cast<uint32_t>(static_cast<int32_t>(c));
                }
            } else {
                std::memcpy(key.Bits, p, sizeof(key.Bits));
            }
            auto found = welded.find(key);
            if (found == welded.end()) {
                const uint32_t next = static_cast<uint32_t>(out.Positions.size() / 3);
                found = welded.emplace(key, next).first;
                out.Positions.insert(out.Positions.end(), p, p + 3);
            }
            mapped = found->second;
        }
        out.Indices.push_back(static_cast<uint32_t>(mapped));
        // A triangle whose corners fell together covers nothing.
        const size_t n = out.Indices.size();
        if (n % 3 == 0 && (out.Indices[n - 1] == out.Indices[n - 2] || out.Indices[n - 1] == out.Indices[n - 3] ||
                           out.Indices[n - 2] == out.Indices[n - 3]))
            out.Indices.resize(n - 3);
    }
    return true;
}

Quor::Matrix4 ConeObjectWorld(float t)
{
    return Quor::Matrix4::RotationZ(0.6f * t) * Quor::Matrix4::RotationY(0.9f * t) *
           Quor::Matrix4::RotationX(0.3f * t) * Quor::Matrix4::Scaling(5.0f, 5.0f, 5.0f) *
           Quor::Matrix4::Translation(960.0f, 960.0f, 0.0f);
}

Quor::Matrix4 ConeLightMatrix()
{
    const float savedNear = Ostra::Camera.Near;
    const float savedFar = Ostra::Camera.Far;
    Ostra::Camera.Position = Quor::Vector3(960.0f, 960.0f, 2200.0f);
    Ostra::Camera.Rotation = Quor::Vector3(0.0f, -45.0f, 0.0f);
    Ostra::Camera.Fov = 30.0f;
    Ostra::Camera.Near = 100.0f;
    Ostra::Camera.Far = 4300.0f;
    const Quor::Vector3 eye = Ostra::Camera.Position;
    const Quor::Matrix4 view = Ostra::LookAt(eye, eye + Ostra::CameraForward(), Ostra::CameraUp());
    const Quor::Matrix4 light = view * Ostra::CameraProjection();
    Ostra::Camera.Near = savedNear;
    Ostra::Camera.Far = savedFar;
    return light;
}

namespace {

const Quor::Selector ScreenName("Screen");
const Quor::Selector ShadowName("SM");
const Quor::Selector PatternName("Pattern");

// The tracks read here, held (ostra/sync/synctrack.h).
Ostra::SyncTrack SubTrack("Sub");
Ostra::SyncTrack StroboTrack("Strobo");
Ostra::SyncTrack GammaTrack("Gamma");

template <class T> void setValue(Rastel::DrawCall* call, const char* name, const T& value)
{
    call->Set(call->GetParameter(Quor::Selector(name)), value);
}

Ostra::FramebufferDesc layerDesc(bool depth)
{
    Ostra::FramebufferDesc desc;
    desc.Width = std::max(1, Ostra::ScreenSize.x / ConeLayerDivisor);
    desc.Height = std::max(1, Ostra::ScreenSize.y / ConeLayerDivisor);
    desc.ColorFormats[0] = Quor::FormatRGBA_16_16_16_16_Float;
    if (depth)
        desc.DepthFormat = Quor::FormatD_32_Float;
    return desc;
}

Ostra::FramebufferDesc screenDesc()
{
    Ostra::FramebufferDesc desc;
    desc.Width = ConeScreenSize;
    desc.Height = ConeScreenSize;
    desc.ColorFormats[0] = Quor::FormatRGBA_8_8_8_8_UInt_Normalize;
    return desc;
}

// Creates a draw call of the first drawable of the model with the program, through
// the scene cache (which loads the model once for all three programs).
Rastel::DrawCall* modelCall(const char* program)
{
    Ostra::Scene scene("cubethingy.dae", Ostra::Program(program));
    Rastel::DrawCall* call = scene.GetDrawCall(0);
    call->Retain();
    return call;
}

} // namespace

ConeScene::ConeScene()
    : mMainFramebuffer(layerDesc(true)), mLightFramebuffer(layerDesc(false)), mScreenFramebuffer(screenDesc()),
      mTime(0.0f), mSub(0.0f)
{
    // 1. The framebuffers, locked for the scene's whole life, and the clock. The
    // light layer starts black with the floor lit, so passes drawn before the first
    // cones add nothing.
    mMainFramebuffer.Lock();
    mLightFramebuffer.Lock();
    mLightFramebuffer.ClearColorBuffer(0.0f, 0.0f, 0.0f, 1.0f);
    mScreenFramebuffer.Lock();
    mClock.Reset();

    Rastel::GraphicsDevice* dev = Ostra::GetDevice();

    // 2. The grid points.
    Quor::Vector2t<int16_t> points[ConeGridPointCount];
    BuildConeGridPoints(points);
    static_assert(sizeof(points) == 9216, "grid points are 4 bytes each");
    mGridBuffer = dev->CreateBuffer(Rastel::BindVertexBuffer, Rastel::UsageImmutable, sizeof(points), points);

    // 3. The shadow map's stored region: one typeless 32-bit level, written as depth,
    // read as float. The viewport is the whole map's, placed so that the region's
    // texels are rasterized exactly where the whole map would put them.
    mShadowMap = dev->CreateTexture2D(Rastel::BindDepthStencil | Rastel::BindShaderResource, Quor::FormatR_32_Typeless,
                                      ConeShadowRegionSize, ConeShadowRegionSize, 1);
    mShadowDepthView = mShadowMap->CreateDepthStencilView(0, Quor::FormatD_32_Float);
    mShadowMapView = mShadowMap->CreateShaderResourceView(0, 1, Quor::FormatR_32_Float);
    const Quor::Recti viewport(-ConeShadowRegionOrigin, -ConeShadowRegionOrigin,
                               ConeShadowMapSize - ConeShadowRegionOrigin, ConeShadowMapSize - ConeShadowRegionOrigin);
    const Quor::Recti region(0, 0, ConeShadowRegionSize, ConeShadowRegionSize);
    mShadowOutput = dev->CreateDrawOutput(mShadowDepthView.GetPointer(), 0, nullptr, 1, &viewport, &region);
    // Everything lit until the first shadow pass.
    mShadowDepthView->ClearDepth(1.0f);

    // 4. The fixed light, once. It looks straight down, so the whole floor lies at one
    // depth in its view, below all of the object.
    mLightMatrix = ConeLightMatrix();

    // 5. Geometry and draw calls.
    mCornerBuffer =
        dev->CreateBuffer(Rastel::BindVertexBuffer, Rastel::UsageImmutable, sizeof(ConeCorners), ConeCorners);
    // The sprites: one triangle per grid point, three vertices (the point, then the
    // corner), in one draw without instancing: the software rasterizer runs its whole
    // vertex pipeline once per instance, on one thread, and sets up every triangle
    // there. The triangle is the equilateral one round the sprite's unit circle,
    // outside which it adds nothing, so it covers the same pixels as a quad would
    // with half the triangles and three quarters of the vertices.
    {
        struct SpriteVertex {
            int16_t X, Y;
            float Corner[2];
        };
        static_assert(sizeof(SpriteVertex) == 12, "sprite vertices are packed");
        std::vector<SpriteVertex> vertices(static_cast<size_t>(ConeGridPointCount) * 3);
        for (int i = 0; i < ConeGridPointCount; ++i)
            for (int c = 0; c < 3; ++c) {
                SpriteVertex& v = vertices[static_cast<size_t>(i) * 3 + c];
                v.X = points[i].x;
                v.Y = points[i].y;
                v.Corner[0] = ConeSpriteCorners[c * 2];
                v.Corner[1] = ConeSpriteCorners[c * 2 + 1];
            }
        mSpriteBuffer = dev->CreateBuffer(Rastel::BindVertexBuffer, Rastel::UsageImmutable,
                                          static_cast<int>(vertices.size() * sizeof(SpriteVertex)), vertices.data());
    }

    mScreenProgram = Ostra::Program("cone_screen.hlsl");
    mScreenProgram.Get();
    mLightProgram = Ostra::Program("cone_light.hlsl");
    mLightProgram.Get();
    mSkyProgram = Ostra::Program("cone_sky.hlsl");
    mSkyProgram.Get();
    mStageSkyProgram = Ostra::Program("cone_sky_stage.hlsl");
    mStageSkyProgram.Get();
    mP1 = Ostra::Texture2D("p1.jpg");
    mP2 = Ostra::Texture2D("p2.jpg");
    mScroll = Ostra::Texture2D("scroll.jpg");
    mP1.Get();
    mP2.Get();
    mScroll.Get();
    Ostra::Texture2D pattern("pattern.jpg");
    Ostra::Texture2D floorTexture("floor.jpg");
    Ostra::Texture2D occlusion("cubethingy.png");
    Rastel::ShaderResourceView* patternView = pattern->GetShaderResourceView();
    Rastel::ShaderResourceView* floorView = floorTexture->GetShaderResourceView();
    Rastel::ShaderResourceView* occlusionView = occlusion->GetShaderResourceView();
    Rastel::ShaderResourceView* screenView = mScreenFramebuffer.GetColorBuffer()->GetShaderResourceView();
    Rastel::ShaderResourceView* shadowView = mShadowMapView.GetPointer();
    Rastel::ShaderResourceView* lightView = mLightFramebuffer.GetColorBuffer()->GetShaderResourceView();
    const Quor::Selector lightName("ConeLight");
    const Quor::Selector lightSampler("ConeLightSampler");

    mGridLayout = dev->CreateInputLayout();
    mGridLayout->AddVertexAttribute(Quor::Selector("COORD"), 0, Quor::FormatRG_16_16_Int, 0, 0);
    mGridDrawable = dev->CreateDrawable(mGridLayout.GetPointer(), Rastel::PrimitiveTypePointList);
    mGridDrawable->SetVertexBuffer(0, mGridBuffer.GetPointer(), 4);
    mGridDrawable->SetVertexCount(ConeGridPointCount);

    mSpriteLayout = dev->CreateInputLayout();
    mSpriteLayout->AddVertexAttribute(Quor::Selector("COORD"), 0, Quor::FormatRG_16_16_UInt, 0, 0);
    mSpriteLayout->AddVertexAttribute(Quor::Selector("CORNER"), 0, Quor::FormatRG_32_32_Float, 0, 4);
    mSpriteDrawable = dev->CreateDrawable(mSpriteLayout.GetPointer(), Rastel::PrimitiveTypeTriangleList);
    mSpriteDrawable->SetVertexBuffer(0, mSpriteBuffer.GetPointer(), 12);
    mSpriteDrawable->SetVertexCount(ConeGridPointCount * 3);

    mFloorLayout = dev->CreateInputLayout();
    mFloorLayout->AddVertexAttribute(Quor::Selector("CORNER"), 0, Quor::FormatRG_16_16_Int, 0, 0);
    mFloorDrawable = dev->CreateDrawable(mFloorLayout.GetPointer(), Rastel::PrimitiveTypeTriangleList);
    mFloorDrawable->SetVertexBuffer(0, mCornerBuffer.GetPointer(), 4);
    mFloorDrawable->SetVertexCount(6);

    mGeneratorCall = dev->CreateDrawCall(mGridDrawable.GetPointer(), Ostra::Program("cone_generator.hlsl").Get());
    mGeneratorCall->SetTexture(ScreenName, screenView);
    mGeneratorCall->SetTexture(ShadowName, shadowView);
    mGeneratorCall->SetCullFace(Rastel::PolygonFaceNone);
    mGeneratorCall->SetBlendEnabled(0, true);
    mGeneratorCall->SetBlendFunc(Rastel::BlendOne, Rastel::BlendOne);
    mGeneratorCall->SetDepthTestEnabled(true);
    mGeneratorCall->SetDepthWriteEnabled(false);

    mSpriteCall = dev->CreateDrawCall(mSpriteDrawable.GetPointer(), Ostra::Program("cone_sprites.hlsl").Get());
    mSpriteCall->SetTexture(ScreenName, screenView);
    mSpriteCall->SetBlendEnabled(0, true);
    mSpriteCall->SetBlendFunc(Rastel::BlendOne, Rastel::BlendOne);
    // At depth 1 (cone_sprites.hlsl), so hidden by the object alone.
    mSpriteCall->SetDepthFunc(Rastel::CompareFuncLessEqual);
    mSpriteCall->SetDepthWriteEnabled(false);
    mSpriteCall->SetCullFace(Rastel::PolygonFaceNone);

    mObjectCall = modelCall("cone_object.hlsl");
    mObjectCall->SetTexture(ScreenName, screenView);
    mObjectCall->SetTexture(Quor::Selector("AO"), occlusionView);
    mObjectCall->SetTexture(ShadowName, shadowView);
    mObjectCall->SetTexture(PatternName, patternView);
    // One mip level per pixel for the occlusion and the markings, as on the floor.
    mObjectCall->SetSamplerFilter(Quor::Selector("ObjectSampler"), Rastel::FilterMinMagLinearMipPoint);
    mObjectCall->SetTexture(lightName, lightView);
    mObjectCall->SetSamplerFilter(lightSampler, Rastel::FilterMinMagLinearMipPoint);
    mObjectCall->SetSamplerWrapMode(lightSampler, Rastel::WrapModeClamp);

    updateDepthCalls();

    mFloorCall = dev->CreateDrawCall(mFloorDrawable.GetPointer(), Ostra::Program("cone_floor.hlsl").Get());
    mFloorCall->SetTexture(ScreenName, screenView);
    mFloorCall->SetTexture(PatternName, patternView);
    mFloorCall->SetTexture(Quor::Selector("Tex"), floorView);
    mFloorCall->SetTexture(lightName, lightView);
    // One mip level per pixel: the blend of two levels costs the floor a third of its
    // time on the software rasterizer and shows only as faint bands on the dark panels.
    mFloorCall->SetSamplerFilter(Quor::Selector("FloorSampler"), Rastel::FilterMinMagLinearMipPoint);
    mFloorCall->SetSamplerFilter(lightSampler, Rastel::FilterMinMagLinearMipPoint);
    mFloorCall->SetSamplerWrapMode(lightSampler, Rastel::WrapModeClamp);
    mFloorCall->SetCullFace(Rastel::PolygonFaceNone);
    mFloorCall->SetDepthTestEnabled(true);
    // Added over the sprites drawn before it (the output starts black).
    mFloorCall->SetBlendEnabled(0, true);
    mFloorCall->SetBlendFunc(Rastel::BlendOne, Rastel::BlendOne);
}

ConeScene::~ConeScene()
{
    mFloorCall = nullptr;
    mObjectDepthCall = nullptr;
    mShadowCall = nullptr;
    mPositionDrawable = nullptr;
    mPositionLayout = nullptr;
    mPositionIndexBuffer = nullptr;
    mPositionBuffer = nullptr;
    mDepthSource = nullptr;
    mObjectCall = nullptr;
    mSpriteCall = nullptr;
    mGeneratorCall = nullptr;
    mShadowOutput = nullptr;
    mShadowMapView = nullptr;
    mShadowDepthView = nullptr;
    mShadowMap = nullptr;
    mFloorDrawable = nullptr;
    mSpriteDrawable = nullptr;
    mGridDrawable = nullptr;
    mFloorLayout = nullptr;
    mSpriteLayout = nullptr;
    mGridLayout = nullptr;
    mSpriteBuffer = nullptr;
    mCornerBuffer = nullptr;
    mGridBuffer = nullptr;
    if (mScreenFramebuffer.IsLocked())
        mScreenFramebuffer.Unlock();
    if (mLightFramebuffer.IsLocked())
        mLightFramebuffer.Unlock();
    if (mMainFramebuffer.IsLocked())
        mMainFramebuffer.Unlock();
}

void ConeScene::updateDepthCalls()
{
    Ostra::Scene model("cubethingy.dae", Ostra::Program("cone_sm.hlsl"));
    Plexa::Psg::Drawable* source = model.GetSource(0);
    if (mShadowCall && source == mDepthSource.GetPointer())
        return;

    // The shadow and depth passes write depth alone, so they draw the model's positions
    // once each in place of its vertices split per face for normals and texture
    // coordinates, and merged within cells of ConeDepthMeshCell of its radius: its
    // small steps, bevels and bolts fall together, which leaves about a third of the
    // machine block's triangles and moves its surface by at most 0.9 of a cell (4.3
    // world units; the object's shadow lookup is pushed 2 out along the normal and
    // has a bias of about 2 more), seen only at the edges of its self-shadows.
    Rastel::GraphicsDevice* dev = Ostra::GetDevice();
    ConePositionMesh mesh;
    const Plexa::Psg::Mesh* psgMesh = source ? source->GetMesh() : nullptr;
    Quor::Managed<Rastel::DrawCall> shadow, depth;
    bool built = psgMesh && BuildConePositionMesh(*psgMesh, mesh);
    if (built) {
        float radius = 0.0f;
        for (size_t i = 0; i + 2 < mesh.Positions.size(); i += 3)
            radius = std::max(radius, std::sqrt(mesh.Positions[i] * mesh.Positions[i] +
                                                mesh.Positions[i + 1] * mesh.Positions[i + 1] +
                                                mesh.Positions[i + 2] * mesh.Positions[i + 2]));
        built = BuildConePositionMesh(*psgMesh, mesh, radius * ConeDepthMeshCell) && !mesh.Indices.empty();
    }
    if (built) {
        Quor::Managed<Rastel::Buffer> vertices(
            dev->CreateBuffer(Rastel::BindVertexBuffer, Rastel::UsageImmutable,
                              static_cast<int>(mesh.Positions.size() * sizeof(float)), mesh.Positions.data()));
        Quor::Managed<Rastel::Buffer> indices(
            dev->CreateBuffer(Rastel::BindIndexBuffer, Rastel::UsageImmutable,
                              static_cast<int>(mesh.Indices.size() * sizeof(uint32_t)), mesh.Indices.data()));
        Quor::Managed<Rastel::InputLayout> layout(dev->CreateInputLayout());
        layout->AddVertexAttribute(Quor::Selector("POSITION"), 0, Quor::FormatRGB_32_32_32_Float, 0, 0);
        Quor::Managed<Rastel::Drawable> drawable(
            dev->CreateDrawable(layout.GetPointer(), Rastel::PrimitiveTypeTriangleList));
        drawable->SetVertexBuffer(0, vertices.GetPointer(), 12);
        drawable->SetIndexBuffer(indices.GetPointer(), 4);
        drawable->SetIndexCount(static_cast<int>(mesh.Indices.size()));
        shadow = dev->CreateDrawCall(drawable.GetPointer(), Ostra::Program("cone_sm.hlsl").Get());
        depth = dev->CreateDrawCall(drawable.GetPointer(), Ostra::Program("cone_depth.hlsl").Get());
        mPositionBuffer = vertices;
        mPositionIndexBuffer = indices;
        mPositionLayout = layout;
        mPositionDrawable = drawable;
    } else {
        shadow = modelCall("cone_sm.hlsl");
        depth = modelCall("cone_depth.hlsl");
        mPositionDrawable = nullptr;
        mPositionLayout = nullptr;
        mPositionIndexBuffer = nullptr;
        mPositionBuffer = nullptr;
    }
    shadow->SetDrawOutput(mShadowOutput.GetPointer());
    depth->SetDrawOutput(mMainFramebuffer.GetOutput());
    mShadowCall = shadow;
    mObjectDepthCall = depth;
    if (source)
        source->Retain();
    mDepthSource = source;
}

void ConeScene::BeginFrame()
{
    updateDepthCalls();
    mTime = static_cast<float>(mClock.GetElapsed());
    mView = Ostra::CameraView();
    mProj = Ostra::CameraProjection();
    mViewProj = mView * mProj;

    // 1. The sub pulse for the object. The screen picture is drawn over every texel; the
    // shadow pass and the depth pass clear their framebuffers themselves.
    mSub = SubTrack.Value();

    // 3. The object's spin.
    mWorld = ConeObjectWorld(mTime);
}

void ConeScene::DrawScreen()
{
    Rastel::DrawCall* call = Ostra::GetScreenPass(mScreenProgram);
    call->SetTexture(Quor::Selector("P1"), mP1->GetShaderResourceView());
    call->SetTexture(Quor::Selector("P2"), mP2->GetShaderResourceView());
    call->SetTexture(Quor::Selector("Scroll"), mScroll->GetShaderResourceView());
    call->SetDrawOutput(mScreenFramebuffer.GetOutput());
    setValue(call, "Time", mTime);
    setValue(call, "Strobo", StroboTrack.Value());
    call->Draw();
}

void ConeScene::DrawShadow()
{
    // Depth 1, then the object. The graphics layer holds the clear back until the draw,
    // which starts its pass from it (a clear of its own is a pass of the software
    // rasterizer's).
    mShadowDepthView->ClearDepth(1.0f);
    setValue(mShadowCall.GetPointer(), "WVP", mWorld * mLightMatrix);
    mShadowCall->Draw();
}

void ConeScene::DrawSky(Rastel::DrawOutput* output)
{
    // The sky with the cones' light added where nothing was drawn over it (the skybox
    // is made after the parts, so its draw call is found here).
    // In the stage's light (SubLight of common.hlsli: "Sub" from 4 to 6) the program
    // with that light's shading alone.
    Skybox& sky = GetSkybox();
    const float sub = SubTrack.Value();
    const bool stage = sub >= 4.0f && sub < 6.0f;
    Rastel::DrawCall* call = sky.GetDrawCall(stage ? mStageSkyProgram : mSkyProgram);
    const Quor::Selector sampler("ConeLightSampler");
    call->SetSamplerFilter(sampler, Rastel::FilterMinMagLinearMipPoint);
    call->SetSamplerWrapMode(sampler, Rastel::WrapModeClamp);
    call->SetTexture(Quor::Selector("ConeLight"), mLightFramebuffer.GetColorBuffer()->GetShaderResourceView());
    // Added over the sprites drawn before it (the output starts black).
    call->SetBlendEnabled(0, true);
    call->SetBlendFunc(Rastel::BlendOne, Rastel::BlendOne);
    setLightParameters(call);
    sky.DrawBehind(output, call);
}

void ConeScene::setLightParameters(Rastel::DrawCall* call)
{
    // A pixel of the output at p reads the layer at p / ScreenSize: the layer maps the
    // same view onto a target ConeLayerDivisor times smaller, and with the scene drawn
    // smaller both shrink alike. Reads stay within the last texel centres drawn.
    Rastel::Texture2D* light = mLightFramebuffer.GetColorBuffer();
    const float crop = Ostra::Device->SceneCropOf(light);
    const Quor::Vector4 map(1.0f / Ostra::ScreenSize.x, 1.0f / Ostra::ScreenSize.y,
                            1.0f - crop - 0.5f / light->GetWidth(), 1.0f - crop - 0.5f / light->GetHeight());
    setValue(call, "LightMap", map);
}

void ConeScene::DrawFloor(Rastel::DrawOutput* output)
{
    Rastel::DrawCall* call = mFloorCall.GetPointer();
    setLightParameters(call);
    setValue(call, "WVP", mViewProj);
    setValue(call, "CameraPosition", Ostra::Camera.Position);
    setValue(call, "Time", mTime);
    call->SetDrawOutput(output);
    call->Draw();
}

void ConeScene::DrawSprites(Rastel::DrawOutput* output)
{
    Rastel::DrawCall* call = mSpriteCall.GetPointer();
    setValue(call, "Time", mTime);
    setValue(call, "View", mView);
    setValue(call, "Proj", mProj);
    setValue(call, "CameraPosition", Ostra::Camera.Position);
    setValue(call, "CameraDir", Ostra::CameraForward());
    call->SetDrawOutput(output);
    call->Draw();
}

void ConeScene::DrawObject(Rastel::DrawOutput* output)
{
    Rastel::DrawCall* call = mObjectCall.GetPointer();
    setValue(call, "World", mWorld);
    setValue(call, "Rotation", Quor::Matrix3(mWorld));
    setValue(call, "WVP", mWorld * mViewProj);
    setValue(call, "CameraPosition", Ostra::Camera.Position);
    setValue(call, "Time", mTime);
    setValue(call, "SMM", mLightMatrix);
    call->SetTexture(Quor::Selector("EnvMap"), GetSkybox().GetEnvironmentMap());
    setValue(call, "Sub", mSub);
    setLightParameters(call);
    call->SetDrawOutput(output);
    call->Draw();
}

void ConeScene::DrawDepth()
{
    // 9. The layer black at depth 1 (the clears held back until the draw, as in
    // DrawShadow), then the object, depth only, so the beams pass behind it. Every beam
    // stands above the floor, which therefore hides none of them and needs no depth here.
    mMainFramebuffer.ClearDepthBuffer(1.0f);
    mMainFramebuffer.ClearColorBuffer(0.0f, 0.0f, 0.0f, 1.0f);
    setValue(mObjectDepthCall.GetPointer(), "WVP", mWorld * mViewProj);
    mObjectDepthCall->Draw();
}

void ConeScene::DrawCones()
{
    Rastel::DrawCall* call = mGeneratorCall.GetPointer();
    setValue(call, "WVP", mViewProj);
    setValue(call, "SMM", mLightMatrix);
    setValue(call, "CameraPosition", Ostra::Camera.Position);
    setValue(call, "Time", mTime);
    call->SetDrawOutput(mMainFramebuffer.GetOutput());
    call->Draw();
}

void ConeScene::DrawLight()
{
    Rastel::DrawCall* call = Ostra::GetScreenPass(mLightProgram, false, &mMainFramebuffer, mLightFramebuffer.GetOutput());
    setValue(call, "Gamma", GammaTrack.Value());
    // The floor's shadow, in alpha.
    call->SetTexture(ShadowName, mShadowMapView.GetPointer());
    setValue(call, "InvViewProj", mViewProj.Inverse());
    setValue(call, "SMM", mLightMatrix);
    setValue(call, "CameraPosition", Ostra::Camera.Position);
    call->Draw();
}

void ConeScene::Draw(Rastel::DrawOutput* output)
{
    BeginFrame();
    DrawScreen();
    DrawShadow();
    DrawDepth();
    DrawCones();
    DrawLight();
    // The object first: its pass waits for the light layer, which every pass into the
    // output reads, and the first to read the shadow map as well waits for all the
    // work queued before it, which then is the light alone. The floor and the sky add
    // themselves over the sprites, which only the object hides.
    DrawObject(output);
    DrawSprites(output);
    DrawFloor(output);
    DrawSky(output);
}

} // namespace Nimbra
