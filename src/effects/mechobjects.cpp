#include "effects/mechobjects.h"

#include <algorithm>
#include <cmath>

#include "ostra/globals.h"
#include "ostra/render/resources.h"
#include "ostra/render/screenpass.h"
#include "ostra/sync/camera.h"
#include "ostra/sync/syncdevice.h"
#include "ostra/sync/synctrack.h"
#include "quor/exception.h"
#include "quor/random.h"
#include "quor/selector.h"
#include "quor/window.h"
#include "rastel/buffer.h"
#include "rastel/device.h"
#include "rastel/drawable.h"
#include "rastel/drawcall.h"
#include "rastel/layout.h"
#include "rastel/texture.h"
#include "rastel/view.h"
#include "stage/parts.h"
#include "stage/skybox.h"
#include "stage/textscene.h"

namespace Nimbra {

NIMBRA_REGISTER_PART(2, Nimbra::MechObjects);
// The warm-up draws at the part table's time, which must show the makers' logo.
static_assert(FindPart(2)->AllDrawsFrom == MakersLogoFrom, "the part table's row 2 gives the makers' logo time");

Ostra::Scene* MakersLogoScene = nullptr;

namespace {

const char* const CubeProgram = "mechcube.hlsl";
const char* const EggProgram = "mechegg.hlsl";
// The egg's programs by what they shade: the outside in ceramic, in both glazes
// blended by "MechSphereMix1", in black chrome, and the inside; for the cells away
// from the poles and for those near them (with the flat polar glaze). Each is the egg
// program with the other branches left out, as the software rasterizer would run them.
enum EggShading { EggCeramic, EggGlazes, EggChrome, EggInside };
const char* const EggShadingPrograms[2][4] = {
    {"mechegg_ceramic_middle.hlsl", "mechegg_glazes_middle.hlsl", "mechegg_chrome_middle.hlsl",
     "mechegg_inside_middle.hlsl"},
    {"mechegg_ceramic.hlsl", "mechegg_glazes.hlsl", "mechegg_chrome.hlsl", "mechegg_inside.hlsl"},
};
// The culling that keeps the shell's outside (seen from outside) and its inside.
const Rastel::PolygonFace EggFarSide = Rastel::PolygonFaceBack;
const Rastel::PolygonFace EggNearSide = Rastel::PolygonFaceFront;
const char* const CloudProgram = "mechcloud.hlsl";
const char* const BloomProgram = "mechbloom.hlsl";
const char* const CloudPrepProgram = "mechcloudprep.hlsl";
const char* const SkyCubeMap = "nimbra.jpg";
// The sky in the machine's light alone (the general sky runs every light's branch).
const char* const SkyProgram = "mechsky.hlsl";

// The tracks read here, held (ostra/sync/synctrack.h).
Ostra::SyncTrack MechCubeSplinePosTrack("MechCubeSplinePos");
Ostra::SyncTrack MechOpenAmtTrack("MechOpenAmt");
Ostra::SyncTrack ShockwaveTrack("Shockwave");
Ostra::SyncTrack MechSphereMix1Track("MechSphereMix1");
Ostra::SyncTrack MechSphereMix2Track("MechSphereMix2");
Ostra::SyncTrack SubTrack("Sub");

template <class T> void set(Rastel::DrawCall* call, const char* name, const T& value)
{
    call->Set(call->GetParameter(Quor::Selector(name)), value);
}

void setTexture(Rastel::DrawCall* call, const char* name, Rastel::ShaderResourceView* view)
{
    call->SetTexture(Quor::Selector(name), view);
}

Rastel::Buffer* vertexBuffer(int size, const void* data)
{
    return Ostra::Device->CreateBuffer(Rastel::BindVertexBuffer, Rastel::UsageDefault, size, data);
}

void addVertex(Rastel::InputLayout* layout, const char* semantic, Quor::Format format, int offset)
{
    layout->AddVertexAttribute(Quor::Selector(semantic), 0, format, 0, offset);
}

// A colour target and a depth buffer that shaders can read (the cloud layer's passes).
Ostra::FramebufferDesc mechFramebufferDesc(int width, int height)
{
    Ostra::FramebufferDesc desc = Ostra::FramebufferDesc::ColorAndDepth(width, height);
    desc.DepthFormat = Quor::FormatR_32_Typeless;
    desc.DepthShaderResourceFormat = Quor::FormatR_32_Float;
    return desc;
}

// Whether a sphere reaches into the view of a view-projection (row vectors, depth 0
// to 1): it is outside when it lies wholly beyond one of the six clip planes.
bool sphereInView(const Quor::Matrix4& viewProj, const Quor::Vector3& centre, float radius)
{
    float clip[4];
    for (int c = 0; c < 4; ++c)
        clip[c] = centre.x * viewProj(0, c) + centre.y * viewProj(1, c) + centre.z * viewProj(2, c) + viewProj(3, c);
    // Each plane as a combination of the clip coordinates, with its normal's length.
    const float planes[6][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 0}, {0, 0, -1, 1}};
    for (const auto& p : planes) {
        float distance = 0.0f, nx = 0.0f, ny = 0.0f, nz = 0.0f;
        for (int c = 0; c < 4; ++c) {
            distance += p[c] * clip[c];
            nx += p[c] * viewProj(0, c);
            ny += p[c] * viewProj(1, c);
            nz += p[c] * viewProj(2, c);
        }
        if (distance < -radius * std::sqrt(nx * nx + ny * ny + nz * nz))
            return false;
    }
    return true;
}

// The fixed lighting of the cubes and the egg.
const Quor::Vector3 LightPosition(-100.0f, 100.0f, 100.0f);
const Quor::Vector4 Specular(1.0f, 0.9f, 0.75f, 1.0f);
const Quor::Vector4 Reflective(0.6f, 0.6f, 0.6f, 1.0f);

} // namespace

// ---- Cloud sprites ----------------------------------------------------------------------

CloudSprites::CloudSprites()
{
    Quor::Array<CloudVector, 1> vertices;
    vertices.Resize(CloudSpriteVertexCount);
    CreateCloudSprites(vertices.GetData(), Quor::SharedRandom);

    mVertexBuffer = vertexBuffer(CloudSpriteVertexCount * static_cast<int>(sizeof(CloudVector)), vertices.GetData());
    mLayout = Ostra::Device->CreateInputLayout();
    addVertex(mLayout.Get(), "POSITION", Quor::FormatRGB_32_32_32_Float, 0);
    addVertex(mLayout.Get(), "UV", Quor::FormatRG_32_32_Float, 12);
    addVertex(mLayout.Get(), "UVOFF", Quor::FormatRG_32_32_Float, 20);
    addVertex(mLayout.Get(), "ALPHA", Quor::FormatR_32_Float, 28);
    mDrawable = Ostra::Device->CreateDrawable(mLayout.Get(), Rastel::PrimitiveTypeTriangleList);
    mDrawable->SetVertexBuffer(0, mVertexBuffer.Get(), static_cast<int>(sizeof(CloudVector)));
    mDrawable->SetVertexCount(CloudSpriteVertexCount);

    // The outlines indexed: each octagon's eight corners shaded once, not eighteen
    // fan vertices.
    Quor::Array<CloudVector, 1> outlines;
    outlines.Resize(CloudOutlineVertexCount);
    BuildCloudSpriteOutlines(vertices.GetData(), outlines.GetData());
    Quor::Array<CloudVector> corners;
    Quor::Array<uint32_t> indices;
    IndexTriangleList(outlines.GetData(), CloudOutlineVertexCount, corners, indices);
    mOutlineBuffer = vertexBuffer(corners.Count() * static_cast<int>(sizeof(CloudVector)), corners.GetData());
    mOutlineIndices =
        Ostra::Device->CreateBuffer(Rastel::BindIndexBuffer, Rastel::UsageDefault,
                                    indices.Count() * static_cast<int>(sizeof(uint32_t)), indices.GetData());
    mOutlineDrawable = Ostra::Device->CreateDrawable(mLayout.Get(), Rastel::PrimitiveTypeTriangleList);
    mOutlineDrawable->SetVertexBuffer(0, mOutlineBuffer.Get(), static_cast<int>(sizeof(CloudVector)));
    mOutlineDrawable->SetIndexBuffer(mOutlineIndices.Get(), static_cast<int>(sizeof(uint32_t)));
    mOutlineDrawable->SetVertexCount(corners.Count());
    mOutlineDrawable->SetIndexCount(indices.Count());

    const Ostra::Program program(CloudProgram);
    Rastel::ShaderResourceView* puffs = Ostra::Texture2D("clouds.jpg")->GetShaderResourceView();
    mDrawCall = Ostra::Device->CreateDrawCall(mDrawable.Get(), program.Get());
    mOutlineCall = Ostra::Device->CreateDrawCall(mOutlineDrawable.Get(), program.Get());
    mLayerCall = Ostra::Device->CreateDrawCall(mOutlineDrawable.Get(), program.Get());
    for (Rastel::DrawCall* call : {mDrawCall.Get(), mOutlineCall.Get(), mLayerCall.Get()}) {
        set(call, "COLOR", Quor::Vector4(0.85f, 0.85f, 0.85f, 1.0f));
        setTexture(call, "TEX", puffs);
        call->SetDepthWriteEnabled(false);
        call->SetBlendEnabled(0, true);
        call->SetBlendFunc(Rastel::BlendSrcAlpha, Rastel::BlendInvSrcAlpha);
        // Soft puffs blended many deep: one mip level (bilinear) reads as the blend of
        // two would, for a good part less of the cost per pixel. The outlines hold for
        // the three largest levels; the smaller ones would hardly differ from the
        // third on puffs this soft.
        call->SetSamplerFilter(Quor::Selector("TEXSampler"), Rastel::FilterMinMagLinearMipPoint);
        call->SetSamplerMaxLod(Quor::Selector("TEXSampler"), 2.0f);
    }
    // Onto the layer the colour blends as onto the picture, and the alpha gathers the
    // cover: 1 - the product of (1 - alpha) over the sprites.
    mLayerCall->SetBlendFunc(Rastel::BlendSrcAlpha, Rastel::BlendInvSrcAlpha, Rastel::BlendOne,
                             Rastel::BlendInvSrcAlpha);
}

CloudSprites::~CloudSprites() = default;

namespace {

void drawSprites(Rastel::DrawCall* call, Rastel::DrawOutput* output)
{
    call->SetDrawOutput(output);
    set(call, "WV", Ostra::CameraView());
    set(call, "P", Ostra::CameraProjection());
    call->Draw();
}

} // namespace

void CloudSprites::Draw(Rastel::DrawOutput* output)
{
    drawSprites(mOutlineCall.Get(), output);
}

void CloudSprites::DrawQuads(Rastel::DrawOutput* output)
{
    drawSprites(mDrawCall.Get(), output);
}

void CloudSprites::DrawLayer(Rastel::DrawOutput* output)
{
    drawSprites(mLayerCall.Get(), output);
}

// ---- Mechanical objects -----------------------------------------------------------------

MechObjects::MechObjects()
    : mFramebuffer(new Ostra::Framebuffer(mechFramebufferDesc(Ostra::ScreenSize.x, Ostra::ScreenSize.y))),
      mBloom(nullptr), mClouds(nullptr),
      mCloudLayer(new Ostra::Framebuffer(
          mechFramebufferDesc(std::max(1, Ostra::ScreenSize.x / 2), std::max(1, Ostra::ScreenSize.y / 2)))),
      mCloudPrep(nullptr)
{
    try {
        mBloom = Ostra::GetScreenPass(Ostra::Program(BloomProgram));
        set(mBloom, "ALPHA", 0.7f);
        set(mBloom, "BLOOMALPHA", 0.6f);
        mBloom->SetDepthTestEnabled(false);

        // The layer's clear and depth: every pixel written, whatever was there.
        mCloudPrep = Ostra::GetScreenPass(Ostra::Program(CloudPrepProgram));
        mCloudPrep->SetDepthTestEnabled(true);
        mCloudPrep->SetDepthFunc(Rastel::CompareFuncAlways);
        mCloudPrep->SetDepthWriteEnabled(true);
        mCloudPrep->SetBlendEnabled(0, false);
        mCloudPrep->SetSamplerFilter(Quor::Selector("DepthSampler"), Rastel::FilterMinMagMipPoint);
        mCloudPrep->SetSamplerWrapMode(Quor::Selector("DepthSampler"), Rastel::WrapModeClamp);
        mBloom->SetSamplerFilter(Quor::Selector("DepthSampler"), Rastel::FilterMinMagMipPoint);
        mBloom->SetSamplerWrapMode(Quor::Selector("DepthSampler"), Rastel::WrapModeClamp);

        buildSwarm();
        buildEgg();
        mClouds = new CloudSprites();
        mSkyProgram = Ostra::Program(SkyProgram);
        mSkyProgram.Get();

        const Ostra::Scene logo("vessir.dae", Ostra::Program("vessirlogo.hlsl"));
        if (MakersLogoScene)
            *MakersLogoScene = logo;
        else
            MakersLogoScene = new Ostra::Scene(logo);
    } catch (...) {
        delete mClouds;
        delete mCloudLayer;
        delete mFramebuffer;
        throw;
    }
}

MechObjects::~MechObjects()
{
    delete mClouds;
    if (mCloudLayer->IsLocked())
        mCloudLayer->Unlock();
    delete mCloudLayer;
    if (mFramebuffer->IsLocked())
        mFramebuffer->Unlock();
    delete mFramebuffer;
}

void MechObjects::buildSwarm()
{
    mCubeInstances.Resize(MechCubeCount);
    CreateMechCubeInstances(mCubeInstances.GetData(), MechCubeCount, Quor::SharedRandom);
    mCubeMatrices.Resize(MechCubeCount);

    // The cube indexed: its 24 distinct corners (four per face) shaded per instance
    // instead of 36.
    MechCubeVector cube[MechCubeVertexCount];
    BuildMechCube(cube);
    Quor::Array<MechCubeVector> corners;
    Quor::Array<uint32_t> indices;
    IndexTriangleList(cube, MechCubeVertexCount, corners, indices);
    mCubeVertices = vertexBuffer(corners.Count() * static_cast<int>(sizeof(MechCubeVector)), corners.GetData());
    mCubeIndices = Ostra::Device->CreateBuffer(Rastel::BindIndexBuffer, Rastel::UsageDefault,
                                               indices.Count() * static_cast<int>(sizeof(uint32_t)), indices.GetData());
    mCubeInstanceBuffer =
        vertexBuffer(MechCubeCount * static_cast<int>(sizeof(Quor::Matrix4)), mCubeMatrices.GetData());

    mCubeLayout = Ostra::Device->CreateInputLayout();
    addVertex(mCubeLayout.Get(), "POSITION", Quor::FormatRGB_32_32_32_Float, 0);
    addVertex(mCubeLayout.Get(), "NORMAL", Quor::FormatRGB_32_32_32_Float, 12);
    for (int row = 0; row < 4; ++row)
        mCubeLayout->AddInstanceAttribute(Quor::Selector("W"), row, Quor::FormatRGBA_32_32_32_32_Float, 1, 16 * row, 1);

    mCubeDrawable = Ostra::Device->CreateDrawable(mCubeLayout.Get(), Rastel::PrimitiveTypeTriangleList);
    mCubeDrawable->SetVertexBuffer(0, mCubeVertices.Get(), static_cast<int>(sizeof(MechCubeVector)));
    mCubeDrawable->SetVertexBuffer(1, mCubeInstanceBuffer.Get(), static_cast<int>(sizeof(Quor::Matrix4)));
    mCubeDrawable->SetIndexBuffer(mCubeIndices.Get(), static_cast<int>(sizeof(uint32_t)));
    mCubeDrawable->SetVertexCount(corners.Count());
    mCubeDrawable->SetIndexCount(indices.Count());
    mCubeDrawable->SetInstanceCount(MechCubeCount);

    mCubeCall = Ostra::Device->CreateDrawCall(mCubeDrawable.Get(), Ostra::Program(CubeProgram).Get());
    Rastel::DrawCall* call = mCubeCall.Get();
    set(call, "LIGHTPOS", LightPosition);
    set(call, "AMBIENT", Quor::Vector4(0.0f, 0.0f, 0.0f, 1.0f));
    set(call, "DIFFUSE", Quor::Vector4(0.02f, 0.02f, 0.02f, 1.0f));
    set(call, "SPECULAR", Specular);
    set(call, "REFLECTIVE", Reflective);
    set(call, "SPECULARCOEFF", 85.0f);
    setTexture(call, "TEX", Ostra::TextureCube(SkyCubeMap)->GetShaderResourceView());
}

void MechObjects::buildEgg()
{
    mEggLayout = Ostra::Device->CreateInputLayout();
    addVertex(mEggLayout.Get(), "POSITION", Quor::FormatRGB_32_32_32_Float, 0);
    addVertex(mEggLayout.Get(), "NORMAL", Quor::FormatRGB_32_32_32_Float, 12);
    addVertex(mEggLayout.Get(), "TANGENT", Quor::FormatRGB_32_32_32_Float, 24);
    addVertex(mEggLayout.Get(), "BINORMAL", Quor::FormatRGB_32_32_32_Float, 36);
    addVertex(mEggLayout.Get(), "UV", Quor::FormatRG_32_32_Float, 48);

    // The whole egg program first: its absence is reported under its own name.
    const Ostra::Program program(EggProgram);
    Ostra::Program shadings[2][EggShadingCount];
    for (int band = 0; band < 2; ++band)
        for (int shading = 0; shading < EggShadingCount; ++shading)
            shadings[band][shading] = Ostra::Program(EggShadingPrograms[band][shading]);
    Rastel::ShaderResourceView* egg = Ostra::Texture2D("egg.jpg")->GetShaderResourceView();
    Rastel::ShaderResourceView* bump = Ostra::Texture2D("eggbump.jpg")->GetShaderResourceView();
    Rastel::ShaderResourceView* sky = Ostra::TextureCube(SkyCubeMap)->GetShaderResourceView();
    Rastel::ShaderResourceView* gradient = Ostra::Texture2D("gradient.png")->GetShaderResourceView();

    // Each piece's triangles indexed: a grid point is shared by up to six triangles,
    // and the driver shades it about once instead of once per use.
    Quor::Array<MechVector> triangles, vertices;
    Quor::Array<uint32_t> indices;
    for (int piece = 0; piece < MechEggPieceCount; ++piece)
        mEggBounds[piece] = MechEggPieceBounds(piece);
    for (int level = 0; level < MechEggLevelCount; ++level)
        for (int piece = 0; piece < MechEggPieceCount; ++piece) {
            int nearPoleFrom = 0;
            BuildMechEggPieceLevel(piece, level, triangles, &nearPoleFrom);
            IndexTriangleList(triangles.GetData(), triangles.Count(), vertices, indices);
            mEggBuffers[level][piece] =
                vertexBuffer(vertices.Count() * static_cast<int>(sizeof(MechVector)), vertices.GetData());
            mEggIndexBuffers[level][piece] =
                Ostra::Device->CreateBuffer(Rastel::BindIndexBuffer, Rastel::UsageDefault,
                                            indices.Count() * static_cast<int>(sizeof(uint32_t)), indices.GetData());
            Rastel::Drawable* drawable =
                Ostra::Device->CreateDrawable(mEggLayout.Get(), Rastel::PrimitiveTypeTriangleList);
            mEggDrawables[level][piece] = drawable;
            drawable->SetVertexBuffer(0, mEggBuffers[level][piece].Get(), static_cast<int>(sizeof(MechVector)));
            drawable->SetIndexBuffer(mEggIndexBuffers[level][piece].Get(), static_cast<int>(sizeof(uint32_t)));
            drawable->SetVertexCount(vertices.Count());
            drawable->SetIndexCount(indices.Count());
            mEggBandEmpty[level][piece][0] = nearPoleFrom == 0;
            mEggBandEmpty[level][piece][1] = nearPoleFrom == indices.Count();

            for (int k = 0; k < 2 * EggShadingCount; ++k) {
                const int band = k / EggShadingCount, shading = k % EggShadingCount;
                Rastel::DrawCall* call = Ostra::Device->CreateDrawCall(drawable, shadings[band][shading].Get());
                mEggCalls[level][piece][band][shading] = call;
                call->SetIndexOffset(band == 0 ? 0 : nearPoleFrom);
                call->SetIndexCount(band == 0 ? nearPoleFrom : indices.Count() - nearPoleFrom);
                call->SetCullFace(Rastel::PolygonFaceNone);
                set(call, "LIGHTPOS", LightPosition);
                set(call, "AMBIENT", Quor::Vector4(0.02f, 0.02f, 0.02f, 1.0f));
                set(call, "DIFFUSE", Quor::Vector4(0.3f, 0.3f, 0.3f, 1.0f));
                set(call, "SPECULAR", Specular);
                set(call, "REFLECTIVE", Reflective);
                set(call, "SPECULARCOEFF", 15.0f);
                set(call, "BLACKCOL_AMBIENT", Quor::Vector4(0.0f, 0.0f, 0.0f, 1.0f));
                set(call, "BLACKCOL_DIFFUSE", Quor::Vector4(0.02f, 0.02f, 0.02f, 1.0f));
                set(call, "BLACKCOL_SPECULAR", Specular);
                set(call, "BLACKCOL_REFLECTIVE", Reflective);
                set(call, "BLACKCOL_SPECULARCOEFF", 85.0f);
                setTexture(call, "TEX01", egg);
                setTexture(call, "TEX02", bump);
                setTexture(call, "TEX03", sky);
                setTexture(call, "TEX04", gradient);
            }
        }
}

void MechObjects::Update()
{
    if (Ostra::EventQueue.IsKeyDown('R')) {
        Ostra::Camera.Position = Quor::Vector3(-40.0f, 0.0f, 0.0f);
        Ostra::Camera.Rotation = Quor::Vector3(0.0f, 0.0f, 0.0f);
    }
}

void MechObjects::Draw(Rastel::DrawOutput* output)
{
    BeginFrame();
    DrawLogos();
    DrawSwarm();
    DrawEgg();
    DrawSky();
    DrawClouds();
    DrawBloom(output);
    EndFrame();
}

void MechObjects::BeginFrame()
{
    mFramebuffer->Lock();
    // No colour clear: the logos, the swarm and the egg cover their pixels, and the
    // sky (drawn behind them on the far plane) every other one.
    mFramebuffer->ClearDepthBuffer(1.0f);
}

void MechObjects::DrawSky()
{
    // Behind the logos, the swarm and the egg: their pixels are never shaded by the sky.
    // In the machine's light (SubLight of common.hlsli: "Sub" from 2 to 4) by the
    // program made for it, else by the general one.
    const float sub = SubTrack.Value();
    Skybox& sky = GetSkybox();
    if (sub >= 2.0f && sub < 4.0f)
        sky.DrawBehind(mFramebuffer->GetOutput(), sky.GetDrawCall(mSkyProgram));
    else
        sky.DrawBehind(mFramebuffer->GetOutput());
}

void MechObjects::DrawLogos()
{
    Rastel::DrawOutput* target = mFramebuffer->GetOutput();
    if (!LogoSceneList || LogoSceneList->Count() < 1)
        QUOR_THROW(Quor::Exception, "Use of non-initialized Scene");
    DrawTextScene(LogoSceneList->Get(0), Quor::Matrix4::Translation(0.0f, 0.0f, 100.0f), target);

    if (Ostra::Time >= MakersLogoFrom) {
        if (!MakersLogoScene)
            QUOR_THROW(Quor::Exception, "Use of non-initialized Scene");
        // Translated first, then scaled: 0.2 p + (0, 0, -7).
        const Quor::Matrix4 world =
            Quor::Matrix4::Translation(0.0f, 0.0f, -35.0f) * Quor::Matrix4::Scaling(0.2f, 0.2f, 0.2f);
        DrawTextScene(*MakersLogoScene, world, target);
    }
}

void MechObjects::DrawSwarm()
{
    const float splinePos = MechCubeSplinePosTrack.Value();
    if (!(splinePos < MechCubeHiddenFrom))
        return;
    MechCubeMatrices(mCubeInstances.GetData(), MechCubeCount, splinePos, Ostra::Time, mCubeMatrices.GetData());
    // Only the cubes that reach into the view are drawn, in their order: the others
    // would cost their vertices and nothing else. The cubes shrink along the path
    // with their number, to nothing at its end; those shrunk below a
    // hundred-thousandth (far under a pixel) are left out too.
    const Quor::Matrix4 viewProj = Ostra::CameraViewProj();
    int shown = 0;
    for (int n = 0; n < MechCubeCount; ++n) {
        const Quor::Matrix4& m = mCubeMatrices[n];
        const float scale = std::sqrt(m(0, 0) * m(0, 0) + m(0, 1) * m(0, 1) + m(0, 2) * m(0, 2));
        if (!(scale >= 1e-5f) || !sphereInView(viewProj, Quor::Vector3(m(3, 0), m(3, 1), m(3, 2)), 1.7320508f * scale))
            continue;
        mCubeMatrices[shown++] = m;
    }
    // Nearer cubes first, so the depth test leaves the pixels of those behind them
    // before they are shaded (the picture is the same in any order, but for the odd
    // pixel where two cubes that pass through each other meet at one depth).
    const Quor::Vector3 eye = Ostra::Camera.Position;
    const auto distance = [&](const Quor::Matrix4& m) {
        const Quor::Vector3 d(m(3, 0) - eye.x, m(3, 1) - eye.y, m(3, 2) - eye.z);
        return Quor::Dot(d, d);
    };
    std::stable_sort(mCubeMatrices.GetData(), mCubeMatrices.GetData() + shown,
                     [&](const Quor::Matrix4& a, const Quor::Matrix4& b) { return distance(a) < distance(b); });
    mCubeInstanceBuffer->Update(mCubeMatrices.GetData());
    if (shown == 0)
        return;

    Rastel::DrawCall* call = mCubeCall.Get();
    call->SetInstanceCount(shown);
    call->SetDrawOutput(mFramebuffer->GetOutput());
    set(call, "VP", Ostra::CameraViewProj());
    set(call, "CAMPOS", Ostra::Camera.Position);
    call->Draw();
}

void MechObjects::DrawEgg()
{
    const float k = MechEggOpening(MechOpenAmtTrack.Value());
    const float shockwave = ShockwaveTrack.Value();
    const float mix1 = MechSphereMix1Track.Value();
    const float mix2 = MechSphereMix2Track.Value();
    const Quor::Matrix4 view = Ostra::CameraView();
    const Quor::Matrix4 viewProj = Ostra::CameraViewProj();
    Rastel::DrawOutput* target = mFramebuffer->GetOutput();

    // Each piece at the coarsest level that still looks round at its distance, and
    // none that lies wholly outside the view.
    int levels[MechEggPieceCount];
    Quor::Matrix4 worlds[MechEggPieceCount];
    // Pixels per world unit at unit distance, of the scene as drawn: at a smaller scene
    // scale a pixel covers more of the shell, and coarser levels keep within it.
    const float focal = 0.5f * static_cast<float>(Ostra::ScreenSize.y) * Ostra::Device->GetSceneScale() /
                        std::tan(0.5f * Ostra::Camera.Fov * 3.14159265f / 180.0f);
    for (int piece = 0; piece < MechEggPieceCount; ++piece) {
        const Quor::Vector3 offset = MechEggPieceOffset(piece, k);
        worlds[piece] = Quor::Matrix4::Translation(offset);
        levels[piece] = -1;
        // The piece's own spheres: outside the view when outside either, and as near
        // the eye as the farther of their nearest points.
        const MechEggBounds& bounds = mEggBounds[piece];
        const Quor::Vector3 centre = offset + bounds.Centre;
        if (!sphereInView(viewProj, centre, bounds.Radius) || !sphereInView(viewProj, offset, bounds.ShellRadius))
            continue;
        const float distance = std::max(Quor::Length(centre - Ostra::Camera.Position) - bounds.Radius,
                                        Quor::Length(offset - Ostra::Camera.Position) - bounds.ShellRadius);
        levels[piece] = MechEggLevelFor(focal / std::max(distance, 1.0f));
    }

    // The glaze the outside needs: a program shades less when "MIX1" leaves one out.
    const int outside = mix1 <= 0.0f ? EggCeramic : mix1 >= 1.0f ? EggChrome : EggGlazes;

    // The shell is one surface seen from both sides. Its sides facing the camera (the
    // outside) go first, for every piece, then the sides facing away (the inside):
    // where the near side covers the far one, the depth test leaves the far side's
    // pixels before they are shaded.
    // Closed, the shell hides its inside from a camera outside it: only the outside
    // is drawn then (the inside's triangles would all be culled or hidden, at the
    // cost of their vertices and set-up).
    const Quor::Vector3 eye = Ostra::Camera.Position;
    const float shellDistance = (eye.x / 14.0f) * (eye.x / 14.0f) + (eye.y / 10.0f) * (eye.y / 10.0f) +
                                (eye.z / 10.0f) * (eye.z / 10.0f);
    const bool insideHidden = k == 0.0f && shellDistance > 1.5f;
    for (const Rastel::PolygonFace culled : {EggFarSide, EggNearSide}) {
        const int shading = culled == EggFarSide ? outside : EggInside;
        if (culled == EggNearSide && insideHidden)
            continue;
        for (int piece = 0; piece < MechEggPieceCount; ++piece) {
            if (levels[piece] < 0)
                continue;
            const Quor::Matrix4& world = worlds[piece];
            for (int band = 0; band < 2; ++band) {
                Rastel::DrawCall* call = mEggCalls[levels[piece]][piece][band][shading].Get();
                if (mEggBandEmpty[levels[piece]][piece][band])
                    continue;
                call->SetCullFace(culled);
                call->SetDrawOutput(target);
                set(call, "SHOCKWAVE", shockwave);
                set(call, "W", world);
                set(call, "WVP", world * viewProj);
                set(call, "CAMPOS", Ostra::Camera.Position);
                set(call, "WV", world * view);
                set(call, "MIX1", mix1);
                set(call, "MIX2", mix2);
                call->Draw();
            }
        }
    }

    // The driver compiles a program at its first draw: every shading is drawn once,
    // with every vertex collapsed onto one point outside the view, so no later frame
    // waits for a compile.
    if (!mEggShadingsDrawn) {
        mEggShadingsDrawn = true;
        Quor::Matrix4 collapsed = Quor::Matrix4::Scaling(0.0f, 0.0f, 0.0f);
        collapsed(3, 3) = 1.0f;
        collapsed(3, 2) = -1.0f;
        for (int k = 0; k < 2 * EggShadingCount; ++k) {
            const int band = k / EggShadingCount, shading = k % EggShadingCount;
            // Piece 0 has cells in both bands at every level.
            Rastel::DrawCall* call = mEggCalls[MechEggLevelCount - 1][0][band][shading].Get();
            call->SetCullFace(EggFarSide);
            call->SetDrawOutput(target);
            set(call, "WVP", collapsed);
            call->Draw();
        }
    }
}

void MechObjects::beginCloudLayer()
{
    if (mCloudLayer->IsLocked())
        return;
    mCloudLayer->Lock();
    Ostra::SharedFramebuffer* frame = mFramebuffer->GetShared();
    setTexture(mCloudPrep, "Depth", frame->DepthShaderResourceView);
    set(mCloudPrep, "SceneCrop", Ostra::Device->SceneCropOf(frame->ColorTextures[0]));
    mCloudPrep->SetDrawOutput(mCloudLayer->GetOutput());
    mCloudPrep->Draw();
}

void MechObjects::DrawClouds()
{
    beginCloudLayer();
    mClouds->DrawLayer(mCloudLayer->GetOutput());
}

void MechObjects::DrawCloudsFullSize()
{
    beginCloudLayer();
    mClouds->Draw(mFramebuffer->GetOutput());
}

void MechObjects::DrawBloom(Rastel::DrawOutput* output)
{
    beginCloudLayer();
    Ostra::SharedFramebuffer* layer = mCloudLayer->GetShared();
    Rastel::Texture2D* frame = mFramebuffer->GetColorBuffer();
    Rastel::Texture2D* blurred = Ostra::Blur(frame, 3.5f, 3);
    setTexture(mBloom, "TEX01", frame->GetShaderResourceView());
    setTexture(mBloom, "TEX02", blurred->GetShaderResourceView());
    setTexture(mBloom, "Layer", layer->ColorTextures[0]->GetShaderResourceView());
    setTexture(mBloom, "LayerDepth", layer->DepthShaderResourceView);
    setTexture(mBloom, "Depth", mFramebuffer->GetShared()->DepthShaderResourceView);
    set(mBloom, "SceneCrop", Ostra::Device->SceneCropOf(frame));
    set(mBloom, "FrameSize", Quor::Vector2(static_cast<float>(frame->GetWidth()), static_cast<float>(frame->GetHeight())));
    // The layer's drawn part, as the viewport rounds it (rastel/dx10/output.cpp).
    const Quor::Vector2 size(static_cast<float>(mCloudLayer->Desc.Width), static_cast<float>(mCloudLayer->Desc.Height));
    const float scale = 1.0f - Ostra::Device->SceneCropOf(layer->ColorTextures[0]);
    const Quor::Vector2 drawn(std::max(1.0f, std::round(size.x * scale)), std::max(1.0f, std::round(size.y * scale)));
    set(mBloom, "LayerSize", size);
    set(mBloom, "LayerFirst", Quor::Vector2(0.5f / size.x, 0.5f / size.y));
    set(mBloom, "LayerLast", Quor::Vector2((drawn.x - 0.5f) / size.x, (drawn.y - 0.5f) / size.y));
    mBloom->SetDrawOutput(output);
    mBloom->Draw();
    mCloudLayer->Unlock();
}

void MechObjects::EndFrame()
{
    if (mCloudLayer->IsLocked())
        mCloudLayer->Unlock();
    mFramebuffer->Unlock();
}

} // namespace Nimbra
