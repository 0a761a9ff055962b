#include "effects/stormclouds.h"

#include "effects/curlnoise.h"
#include "effects/mechclouds.h"
#include "effects/stormlightning.h"
#include "ostra/globals.h"
#include "ostra/render/resources.h"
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
#include "stage/textscene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Nimbra {

NIMBRA_REGISTER_PART(3, Nimbra::CloudNoise);

namespace {

const int kStride = static_cast<int>(sizeof(CloudParticle));
// The corners of a puff's square, and the indices of its two triangles.
const int kPuffCorners = 4;
const int kPuffIndices = 6;
// The runs of the particle buffer the puffs are drawn in, one per quarter of their
// targets.
const int kPuffRuns = 4;
// Triangles per piece of the credits: about a letter.
const int kCreditsPieceTriangles = 512;

// The tracks read here, held (ostra/sync/synctrack.h).
Ostra::SyncTrack ScrollerTrack("scroller");
Ostra::SyncTrack GammaTrack("Gamma");

void requireSceneTarget()
{
    if (!Ostra::SceneTarget || !Ostra::SceneOutput)
        throw Quor::Exception("Use of non-initialized Texture2D");
}

} // namespace

CloudNoise::CloudNoise()
    : mLightning(nullptr), mCloudSprites(nullptr), mCreditsMesh(nullptr), mGlow(nullptr)
{
    try {
        // 1. The lightning, the cloud sprites and the credits.
        mLightning = new Lightning();
        mCloudSprites = new CloudSprites();
        mCredits = Ostra::Scene("endcred.DAE", Ostra::Program("hore.hlsl"));
        mCredits.GetDrawCall(0);

        // 2. The position texture, cleared once: no pass renders into it.
        Rastel::GraphicsDevice* dev = Ostra::GetDevice();
        const int width = Ostra::ScreenSize.x, height = Ostra::ScreenSize.y;
        const Rastel::BindFlags flags =
            static_cast<Rastel::BindFlags>(Rastel::BindRenderTarget | Rastel::BindShaderResource);
        mPositionTexture = dev->CreateTexture2D(flags, Quor::FormatRGBA_16_16_16_16_Float, width, height, 1);
        mPositionTexture->GetRenderTargetView()->Clear(Quor::Vector4(0.0f, 0.0f, 0.0f, 0.0f));
        const Quor::Recti viewport(0, 0, width, height);
        Rastel::RenderTargetView* target = mPositionTexture->GetRenderTargetView();
        mPositionOutput =
            dev->CreateDrawOutput(dev->GetBackbufferDepthStencilView(), 1, &target, 1, &viewport, &viewport);

        // The half-resolution cloud layer: colour and cover in one draw.
        const int layerWidth = std::max(1, width / 2), layerHeight = std::max(1, height / 2);
        mCloudLayer = dev->CreateTexture2D(flags, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, layerWidth, layerHeight, 1);
        mCloudCover = dev->CreateTexture2D(flags, Quor::FormatRG_8_8_UInt_Normalize, layerWidth, layerHeight, 1);
        const Quor::Recti layerViewport(0, 0, layerWidth, layerHeight);
        Rastel::RenderTargetView* layer[2] = {mCloudLayer->GetRenderTargetView(), mCloudCover->GetRenderTargetView()};
        mCloudOutput = dev->CreateDrawOutput(nullptr, 2, layer, 1, &layerViewport, &layerViewport);
        mPuffLayer =
            dev->CreateTexture2D(flags, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, 2 * layerWidth, 2 * layerHeight, 1);
        mPuffCover = dev->CreateTexture2D(flags, Quor::FormatRG_8_8_UInt_Normalize, 2 * layerWidth, 2 * layerHeight, 1);
        Rastel::RenderTargetView* puffs[2] = {mPuffLayer->GetRenderTargetView(), mPuffCover->GetRenderTargetView()};
        const Quor::Recti quarters(0, 0, 2 * layerWidth, 2 * layerHeight);
        mPuffClearOutput = dev->CreateDrawOutput(nullptr, 2, puffs, 1, &quarters, &quarters);
        for (int k = 0; k < kPuffRuns; ++k) {
            const int x = (k & 1) * layerWidth, y = (k >> 1) * layerHeight;
            const Quor::Recti quarter(x, y, x + layerWidth, y + layerHeight);
            mPuffOutputs[k] = dev->CreateDrawOutput(nullptr, 2, puffs, 1, &quarter, &quarter);
        }

        // 3. The curl noise must have been built first.
        if (!GlobalCurlTexture)
            QUOR_THROW_IN("Nimbra::CloudNoise::CloudNoise", Quor::Exception,
                          "CloudNoise requires that CurlNoise is loaded (first)");

        // 4, 5. The particles and their draw call.
        createParticles();
    } catch (...) {
        delete mCloudSprites;
        delete mLightning;
        throw;
    }
}

CloudNoise::~CloudNoise()
{
    delete mCloudSprites;
    delete mLightning;
}

void CloudNoise::createParticles()
{
    std::vector<CloudParticle> particles(CloudParticleCount);
    Quor::Random offsets(CloudParticleSeed);
    ScatterCloudParticles(mLightning->GetSeedPoints(), ProgramRand, offsets, particles.data(), CloudParticleCount);

    // Each particle once per corner of its puff, and the two triangles of each puff:
    // the vertex stage makes the puffs (a geometry stage costs the driver's one
    // drawing thread far more per particle).
    std::vector<CloudParticle> corners(static_cast<size_t>(CloudParticleCount) * kPuffCorners);
    std::vector<uint32_t> indices(static_cast<size_t>(CloudParticleCount) * kPuffIndices);
    static const uint32_t strip[kPuffIndices] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < CloudParticleCount; ++i) {
        for (int k = 0; k < kPuffCorners; ++k)
            corners[static_cast<size_t>(i) * kPuffCorners + k] = particles[i];
        for (int k = 0; k < kPuffIndices; ++k)
            indices[static_cast<size_t>(i) * kPuffIndices + k] = static_cast<uint32_t>(i * kPuffCorners) + strip[k];
    }

    Rastel::GraphicsDevice* dev = Ostra::GetDevice();
    mParticleBuffer = dev->CreateBuffer(Rastel::BindVertexBuffer, Rastel::UsageDefault,
                                        kStride * static_cast<int>(corners.size()), corners.data());
    mIndexBuffer = dev->CreateBuffer(Rastel::BindIndexBuffer, Rastel::UsageDefault,
                                     4 * static_cast<int>(indices.size()), indices.data());
    mLayout = dev->CreateInputLayout();
    mLayout->AddVertexAttribute(Quor::Selector("POSITION"), 0, Quor::FormatRGB_32_32_32_Float, 0, 0);
    mLayout->AddVertexAttribute(Quor::Selector("VELOCITY"), 0, Quor::FormatRGB_32_32_32_Float, 0, 12);
    mDrawable = dev->CreateDrawable(mLayout.Get(), Rastel::PrimitiveTypeTriangleList);
    mDrawable->SetVertexBuffer(0, mParticleBuffer.Get(), kStride);
    mDrawable->SetIndexBuffer(mIndexBuffer.Get(), 4);
    mDrawable->SetVertexCount(static_cast<int>(corners.size()));
    mDrawable->SetIndexCount(static_cast<int>(indices.size()));
    mCloudCall = dev->CreateDrawCall(mDrawable.Get(), Ostra::Program("cloudslol.hlsl").Get());
    mCloudCall->SetCullFace(Rastel::PolygonFaceNone);
    // The puffs are soft and blended many deep, so one mip level (bilinear) reads as
    // the blend of two would, at a good part less of the cost per pixel.
    mCloudCall->SetSamplerFilter(Quor::Selector("TexSampler"), Rastel::FilterMinMagLinearMipPoint);
}

void CloudNoise::Draw(Rastel::DrawOutput* output)
{
    DrawSky();
    DrawLightning();
    // The credits in the picture between the puffs and the layer laid over the scene:
    // their set-up on the driver's drawing thread overlaps the puffs' rasterization
    // instead of holding back the passes that read the scene, and the layer is laid
    // on behind them (at the far plane, depth-tested), so the frame is the same. With
    // none in the picture, the one piece drawn and clipped away follows the layer in
    // its pass rather than making a pass of its own.
    DrawCloudLayer();
    const bool credits = findCreditsRuns();
    if (credits)
        drawCreditsRuns();
    DrawCloudComposite();
    if (!credits)
        drawCreditsRuns();
    DrawGlow();
    DrawComposite(output);
}

void CloudNoise::SkipDraw()
{
    mLightning->Advance();
}

void CloudNoise::DrawSky()
{
    requireSceneTarget();
    // No clear first: the sky box covers every pixel of the scene with alpha 1.
    GetSkybox().Draw(Ostra::SceneOutput);
}

void CloudNoise::DrawLightning()
{
    mLightning->Draw(mPositionTexture.Get());
}

void CloudNoise::DrawClouds()
{
    DrawCloudLayer();
    DrawCloudComposite();
}

void CloudNoise::DrawCloudLayer()
{
    requireSceneTarget();
    // The puffs blend over their quarters: the colour from black is their light
    // weighted as the scene would weigh it (its alpha what the blending leaves of the
    // puffs' alpha from 0), the cover from 1 the share of what lies behind that shows
    // through (red). The quarters are cleared by a draw of the same pass: the
    // targets' own clears would be passes of the driver's of their own (and a clear
    // of part of a target, at a smaller scene scale, is a draw there as well).
    Rastel::DrawCall* clear = Ostra::GetScreenPass(Ostra::Program("cloudclear.hlsl"));
    clear->SetBlendEnabled(0, false);
    clear->SetBlendEnabled(1, false);
    clear->SetDrawOutput(mPuffClearOutput.Get());
    clear->Draw();
    const Quor::Matrix4 view = Ostra::CameraView();
    Rastel::DrawCall* call = mCloudCall.Get();
    call->Set(call->GetParameter(Quor::Selector("View")), view);
    call->Set(call->GetParameter(Quor::Selector("ViewInv")), view.Inverse());
    call->Set(call->GetParameter(Quor::Selector("Proj")), Ostra::CameraProjection());
    call->SetTexture(Quor::Selector("Tex"), Ostra::Texture2D("clouds.jpg")->GetShaderResourceView());
    call->SetDepthTestEnabled(false);
    call->SetBlendEnabled(0, true);
    call->SetBlendEnabled(1, true);
    call->SetBlendOp(Rastel::BlendOpAdd);
    call->SetBlendFunc(Rastel::BlendSrcAlpha, Rastel::BlendInvSrcAlpha);
    // Each run in its quarter only (a puff may reach past its quarter's edge).
    call->SetScissorEnabled(true);
    const int indexCount = mDrawable->GetIndexCount();
    const int runIndices = (CloudParticleCount + kPuffRuns - 1) / kPuffRuns * kPuffIndices;
    for (int k = 0; k < kPuffRuns; ++k) {
        const int first = std::min(indexCount, k * runIndices);
        call->SetDrawOutput(mPuffOutputs[k].Get());
        call->SetIndexOffset(mDrawable->GetIndexOffset() + first);
        call->SetIndexCount(std::min(runIndices, indexCount - first));
        call->Draw();
    }
    call->SetIndexOffset(mDrawable->GetIndexOffset());
    call->SetIndexCount(indexCount);
    call->SetScissorEnabled(false);

    // The quarters laid together, in the order they were drawn, into the layer.
    const float scale = Ostra::Device->GetSceneScale();
    auto offset = [&](int size) { return static_cast<float>(std::lround(size * scale)); };
    const int layerWidth = mCloudLayer->GetWidth(), layerHeight = mCloudLayer->GetHeight();
    Rastel::DrawCall* merge = Ostra::GetScreenPass(Ostra::Program("cloudmerge.hlsl"));
    merge->SetTexture(Quor::Selector("PuffLayer"), mPuffLayer->GetShaderResourceView());
    merge->SetTexture(Quor::Selector("PuffCover"), mPuffCover->GetShaderResourceView());
    merge->Set(merge->GetParameter(Quor::Selector("Offsets12")),
               Quor::Vector4(offset(layerWidth), 0.0f, 0.0f, offset(layerHeight)));
    merge->Set(merge->GetParameter(Quor::Selector("Offsets3")),
               Quor::Vector4(offset(layerWidth), offset(layerHeight), 0.0f, 0.0f));
    merge->SetBlendEnabled(0, false);
    merge->SetBlendEnabled(1, false);
    merge->SetDrawOutput(mCloudOutput.Get());
    merge->Draw();
}

void CloudNoise::DrawCloudComposite()
{
    requireSceneTarget();
    // Laid over the scene at full resolution: the colour plus the scene times what
    // shows through, then the alpha alone.
    const Quor::Selector sampler("LayerSampler");
    Rastel::DrawCall* composite = Ostra::GetScreenPass(Ostra::Program("cloudcomposite.hlsl"));
    Rastel::DrawCall* cover = Ostra::GetScreenPass(Ostra::Program("cloudcover.hlsl"));
    composite->SetSamplerFilter(sampler, Rastel::FilterMinMagLinearMipPoint);
    composite->SetSamplerWrapMode(sampler, Rastel::WrapModeClamp);
    composite->SetTexture(Quor::Selector("Layer"), mCloudLayer->GetShaderResourceView());
    composite->SetTexture(Quor::Selector("Cover"), mCloudCover->GetShaderResourceView());
    composite->Set(composite->GetParameter(Quor::Selector("SceneCrop")), Ostra::Device->SceneCropOf(mCloudLayer.Get()));
    // Behind whatever the scene holds nearer than the far plane (the credits).
    for (Rastel::DrawCall* call : {composite, cover}) {
        call->SetDepthTestEnabled(true);
        call->SetDepthFunc(Rastel::CompareFuncLessEqual);
        call->SetDepthWriteEnabled(false);
    }
    composite->SetBlendEnabled(0, true);
    composite->SetBlendFunc(Rastel::BlendOne, Rastel::BlendSrcAlpha);
    composite->SetColorWriteMask(0, true, true, true, false);
    composite->SetDrawOutput(Ostra::SceneOutput);
    composite->Draw();

    cover->SetSamplerFilter(Quor::Selector("CoverSampler"), Rastel::FilterMinMagLinearMipPoint);
    cover->SetSamplerWrapMode(Quor::Selector("CoverSampler"), Rastel::WrapModeClamp);
    cover->SetTexture(Quor::Selector("Cover"), mCloudCover->GetShaderResourceView());
    cover->Set(cover->GetParameter(Quor::Selector("SceneCrop")), Ostra::Device->SceneCropOf(mCloudCover.Get()));
    cover->SetBlendEnabled(0, false);
    cover->SetColorWriteMask(0, false, false, false, true);
    cover->SetDrawOutput(Ostra::SceneOutput);
    cover->Draw();
}

void CloudNoise::splitCredits()
{
    mCreditsPieces.clear();
    mCreditsBackPieces.clear();
    mCreditsBacks = CreditsBacks();
    const Plexa::Psg::Drawable* source = mCredits.GetSource(0);
    const Plexa::Psg::Mesh* mesh = source ? source->GetMesh() : nullptr;
    mCreditsMesh = mesh;
    if (!mesh || !mesh->GetIndexBuffer())
        return;
    // The positions, when they are three floats (a mesh in any other form is drawn
    // whole).
    const int vertexCount = mesh->GetVertexCount();
    std::vector<Quor::Vector3> positions;
    for (int a = 0; a < mesh->GetAttributeCount() && positions.empty(); ++a) {
        const Plexa::Psg::AttributePlacement& placement = mesh->GetPlacement(a);
        if (!(mesh->GetAttribute(a).Name == Quor::String("POSITION")) ||
            placement.Format != Quor::FormatRGB_32_32_32_Float || placement.BufferIndex < 0 ||
            placement.BufferIndex >= mesh->GetVertexBufferCount())
            continue;
        const Plexa::Psg::MeshBuffer* buffer = mesh->GetVertexBuffer(placement.BufferIndex);
        const long long stride = buffer->GetElementSize();
        if (vertexCount <= 0 || placement.Offset < 0 || placement.Offset + 12 > stride ||
            stride * vertexCount > buffer->GetSizeInBytes())
            return;
        const unsigned char* bytes = static_cast<const unsigned char*>(buffer->GetData());
        positions.resize(static_cast<size_t>(vertexCount));
        for (int v = 0; v < vertexCount; ++v)
            std::memcpy(&positions[v], bytes + stride * v + placement.Offset, 12);
    }
    const Plexa::Psg::MeshBuffer* indexBuffer = mesh->GetIndexBuffer();
    const int size = indexBuffer->GetElementSize();
    const long long count = mesh->GetIndexCount();
    if (positions.empty() || (size != 2 && size != 4) || count < 0 || count * size > indexBuffer->GetSizeInBytes())
        return;
    const unsigned char* bytes = static_cast<const unsigned char*>(indexBuffer->GetData());
    std::vector<uint32_t> indices(static_cast<size_t>(count));
    for (long long i = 0; i < count; ++i) {
        if (size == 2) {
            uint16_t index;
            std::memcpy(&index, bytes + 2 * i, 2);
            indices[i] = index;
        } else {
            std::memcpy(&indices[i], bytes + 4 * i, 4);
        }
    }
    for (uint32_t index : indices)
        if (index >= positions.size())
            return;
    // The backs after the rest, each part in pieces of its own.
    mCreditsBacks = SortCreditsBacks(positions, indices);
    const std::vector<uint32_t> fronts(indices.begin(), indices.begin() + mCreditsBacks.FirstIndex);
    const std::vector<uint32_t> backs(indices.begin() + mCreditsBacks.FirstIndex, indices.end());
    mCreditsPieces = SplitCreditsPieces(positions, fronts, kCreditsPieceTriangles);
    mCreditsBackPieces = SplitCreditsPieces(positions, backs, kCreditsPieceTriangles);
    for (CreditsPiece& piece : mCreditsBackPieces)
        piece.FirstIndex += mCreditsBacks.FirstIndex;
    Rastel::Drawable* drawable = mCredits.GetDrawable(0);
    mCreditsIndices = Ostra::GetDevice()->CreateBuffer(Rastel::BindIndexBuffer, Rastel::UsageDefault,
                                                       4 * static_cast<int>(indices.size()), indices.data());
    drawable->SetIndexBuffer(mCreditsIndices.Get(), 4);
}

void CloudNoise::DrawCredits()
{
    findCreditsRuns();
    drawCreditsRuns();
}

bool CloudNoise::findCreditsRuns()
{
    requireSceneTarget();
    const Plexa::Psg::Drawable* source = mCredits.GetSource(0);
    if (!source || source->GetMesh() != mCreditsMesh)
        splitCredits();
    const Quor::Matrix4 world = CreditsWorld(ScrollerTrack.Value());
    Rastel::Drawable* drawable = mCredits.GetDrawable(0);
    if (mCreditsPieces.empty()) {
        mCreditsRuns.assign(1, std::make_pair(0, drawable->GetIndexCount()));
        return true;
    }
    const Quor::Matrix4 worldViewProj = world * Ostra::CameraViewProj();
    VisibleCreditsRuns(mCreditsPieces, worldViewProj, mCreditsRuns);
    // The backs only when the eye is not wholly in front of them.
    const Quor::Vector3 eye =
        world.Inverse().TransformPoint(Ostra::CameraView().Inverse().TransformPoint(Quor::Vector3(0.0f, 0.0f, 0.0f)));
    if (!CreditsBacksFaceAway(mCreditsBacks, drawable->GetIndexCount(), eye)) {
        VisibleCreditsRuns(mCreditsBackPieces, worldViewProj, mCreditsBackRuns);
        mCreditsRuns.insert(mCreditsRuns.end(), mCreditsBackRuns.begin(), mCreditsBackRuns.end());
    }
    if (!mCreditsRuns.empty())
        return true;
    // With nothing in the picture one piece is still drawn (and clipped away), so the
    // credits' draw is made in every frame, the warm-up's included, and the driver has
    // its code ready before the lines scroll in.
    mCreditsRuns.assign(1, std::make_pair(mCreditsPieces[0].FirstIndex, mCreditsPieces[0].IndexCount));
    return false;
}

void CloudNoise::drawCreditsRuns()
{
    const Quor::Matrix4 world = CreditsWorld(ScrollerTrack.Value());
    Rastel::DrawCall* call = mCredits.GetDrawCall(0);
    Rastel::Drawable* drawable = mCredits.GetDrawable(0);
    for (const std::pair<int, int>& run : mCreditsRuns) {
        call->SetIndexOffset(drawable->GetIndexOffset() + run.first);
        call->SetIndexCount(run.second);
        DrawTextScene(mCredits, world, Ostra::SceneOutput);
    }
}

void CloudNoise::DrawGlow()
{
    requireSceneTarget();
    Rastel::Texture2D* blurred = Ostra::Blur(Ostra::SceneTarget, 3.5f, 2);
    Rastel::DrawCall* call = Ostra::GetScreenPass(Ostra::Program("BlitSin.hlsl"));
    call->SetTexture(Quor::Selector("Source"), blurred->GetShaderResourceView());
    call->Set(call->GetParameter(Quor::Selector("Gamma")), GammaTrack.Value());
    call->Set(call->GetParameter(Quor::Selector("SceneCrop")), Ostra::Device->SceneCropOf(blurred));
    // The curve at the blurred size, magnified by the composite.
    mGlow = Ostra::DrawAtBlurSize(blurred, call);
}

void CloudNoise::DrawComposite(Rastel::DrawOutput* output)
{
    requireSceneTarget();
    if (!mGlow)
        DrawGlow();
    // The scene laid on with its alpha and the glow added, in one pass.
    Rastel::DrawCall* call = Ostra::GetScreenPass(Ostra::Program("storm_composite.hlsl"));
    for (const char* name : {"SourceSampler", "GlowSampler"}) {
        call->SetSamplerFilter(Quor::Selector(name), Rastel::FilterMinMagLinearMipPoint);
        call->SetSamplerWrapMode(Quor::Selector(name), Rastel::WrapModeClamp);
    }
    call->SetTexture(Quor::Selector("Source"), Ostra::SceneTarget->GetShaderResourceView());
    call->SetTexture(Quor::Selector("Glow"), mGlow->GetShaderResourceView());
    call->Set(call->GetParameter(Quor::Selector("SceneCrop")), Ostra::Device->SceneCropOf(Ostra::SceneTarget));
    call->Set(call->GetParameter(Quor::Selector("GlowCrop")), Ostra::Device->SceneCropOf(mGlow));
    call->SetBlendEnabled(0, true);
    call->SetBlendFunc(Rastel::BlendOne, Rastel::BlendInvSrcAlpha, Rastel::BlendSrcAlpha, Rastel::BlendInvSrcAlpha);
    call->SetDrawOutput(output);
    call->Draw();
}

} // namespace Nimbra
