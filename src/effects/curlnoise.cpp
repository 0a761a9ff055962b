#include "effects/curlnoise.h"

#include "ostra/globals.h"
#include "ostra/render/screenpass.h"
#include "ostra/sync/camera.h"
#include "ostra/sync/syncdevice.h"
#include "ostra/sync/synctrack.h"
#include "quor/exception.h"
#include "quor/matrix.h"
#include "quor/rect.h"
#include "quor/window.h"
#include "rastel/buffer.h"
#include "rastel/device.h"
#include "rastel/drawable.h"
#include "rastel/drawcall.h"
#include "rastel/layout.h"
#include "rastel/output.h"
#include "rastel/streamoutput.h"
#include "rastel/texture.h"
#include "rastel/view.h"
#include "stage/parts.h"
#include "stage/skybox.h"
#include "stage/textscene.h"

#include <cmath>
#include <vector>

namespace Nimbra {

Rastel::Texture3D* GlobalCurlTexture = nullptr;

NIMBRA_REGISTER_PART(0, Nimbra::CurlNoise);

namespace {

const int kStride = static_cast<int>(sizeof(CurlParticle));
const int kBufferBytes = CurlParticleCount * kStride;
// No particle strays farther from the origin than this: past 44 units a stiff spring
// pulls them back.
const float kSwarmReach = 80.0f;
// The largest particle radius and the largest point side in pixels (curlparticles.hlsli).
const float kLargestRadius = 1.05f;
const float kMaxPointSize = 255.0f;
// The step as the single-precision 1/60, widened.
const double kStepSeconds = static_cast<double>(0.016666668f);

// The tracks read here, held (ostra/sync/synctrack.h).
Ostra::SyncTrack ShockwaveTrack("Shockwave");
Ostra::SyncTrack AttractorTrack("Attractor");
Ostra::SyncTrack GammaTrack("Gamma");

// The size in pixels of the viewport the effect's full-size outputs draw into: the
// screen, or its top-left part while the scene is drawn smaller.
Quor::Vector2 viewportSize()
{
    const float scale = Ostra::GetDevice()->GetSceneScale();
    return Quor::Vector2(static_cast<float>(std::lround(Ostra::ScreenSize.x * scale)),
                         static_cast<float>(std::lround(Ostra::ScreenSize.y * scale)));
}

bool musicPlaying()
{
    return Ostra::Sync && Ostra::Sync->GetTimer() && Ostra::Sync->GetTimer()->IsPlaying();
}

} // namespace

CurlNoise::CurlNoise()
    : mField(nullptr), mFieldOrigin(CurlFieldRead), mPingPong(false), mClipsDropped(false), mStepClock(0.0),
      mSimulationClock(0.0), mStepCount(0)
{
    try {
        // 1. The info text.
        mInfoText = Ostra::Scene("infotext.dae", Ostra::Program("textstuff.hlsl"));
        mInfoText.GetDrawCall(0); // raises "Use of non-initialized Scene" when it is missing
        // 2. The geometry buffer and its outputs.
        createTargets();
        // 3. The curl field and texture.
        createCurlTexture();
        // 4, 5. The particles, their buffers and the simulation.
        createParticles();
        // 6. The sphere and occlusion passes.
        Rastel::Program* spheres = Ostra::Program("particles.hlsl").Get();
        Rastel::Program* large = Ostra::Program("particles_large.hlsl").Get();
        Rastel::Program* occlusion = Ostra::Program("sphere_aov.hlsl").Get();
        mSphereCall = Ostra::GetDevice()->CreateDrawCall(mDrawable.Get(), spheres);
        mLargeSphereCall = Ostra::GetDevice()->CreateDrawCall(mDrawable.Get(), large);
        mLargeSphereCall->SetCullFace(Rastel::PolygonFaceNone);
        mOcclusionCall = Ostra::GetDevice()->CreateDrawCall(mDrawable.Get(), occlusion);
            mOcclusionCall->SetSamplerFilter(Quor::Selector("SourceSampler"), Rastel::FilterMinMagMipPoint);
        mOcclusionCall->SetSamplerWrapMode(Quor::Selector("SourceSampler"), Rastel::WrapModeClamp);
    } catch (...) {
        // A failed construction publishes nothing.
        if (GlobalCurlTexture == mCurlTexture.GetPointer())
            GlobalCurlTexture = nullptr;
        delete mField;
        throw;
    }
}

CurlNoise::~CurlNoise()
{
    // Withdrawn when it points here: the demo object destroys the cloud particles,
    // which use it, before the curl noise.
    if (GlobalCurlTexture == mCurlTexture.GetPointer())
        GlobalCurlTexture = nullptr;
    delete mField;
}

void CurlNoise::createTargets()
{
    Rastel::GraphicsDevice* dev = Ostra::GetDevice();
    const int width = Ostra::ScreenSize.x, height = Ostra::ScreenSize.y;
    const Rastel::BindFlags flags =
        static_cast<Rastel::BindFlags>(Rastel::BindRenderTarget | Rastel::BindShaderResource);
    mPositionBuffer = dev->CreateTexture2D(flags, Quor::FormatRGBA_16_16_16_16_Float, width, height, 1);
    mNormalBuffer = dev->CreateTexture2D(flags, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, width, height, 1);
    mOcclusionBuffer = dev->CreateTexture2D(flags, Quor::FormatR_8_UInt_Normalize, width, height, 1);

    const Quor::Recti viewport(0, 0, width, height);
    Rastel::RenderTargetView* geometry[2] = {mPositionBuffer->GetRenderTargetView(),
                                             mNormalBuffer->GetRenderTargetView()};
    mGeometryOutput = dev->CreateDrawOutput(dev->GetBackbufferDepthStencilView(), 2, geometry, 1, &viewport, &viewport);
    Rastel::RenderTargetView* occlusion = mOcclusionBuffer->GetRenderTargetView();
    // With the spheres' depth, which the occlusion is tested against.
    mOcclusionOutput =
        dev->CreateDrawOutput(dev->GetBackbufferDepthStencilView(), 1, &occlusion, 1, &viewport, &viewport);
}

void CurlNoise::createCurlTexture()
{
    mField = NewCurlField();
    mFieldOrigin = LoadOrComputeCurlField(*mField, CurlFieldPath);
    Rastel::Surface3D level;
    level.Width = CurlFieldSize;
    level.Height = CurlFieldSize;
    level.Depth = CurlFieldSize;
    level.RowPitch = CurlFieldRowPitch;
    level.SlicePitch = CurlFieldSlicePitch;
    level.Data = mField->GetData();
    mCurlTexture = Ostra::GetDevice()->CreateTexture3D(Rastel::BindShaderResource,
                                                       Quor::FormatRGBA_8_8_8_8_Int_Normalize, 1, &level);
    GlobalCurlTexture = mCurlTexture.Get();
}

void CurlNoise::createParticles()
{
    Rastel::GraphicsDevice* dev = Ostra::GetDevice();
    std::vector<CurlParticle> particles(CurlParticleCount);
    CreateCurlParticles(particles.data(), CurlParticleCount, 1);

    const Rastel::BindFlags flags = static_cast<Rastel::BindFlags>(Rastel::BindVertexBuffer | Rastel::BindStreamOutput);
    for (int i = 0; i < 2; ++i)
        mParticleBuffers[i] = dev->CreateBuffer(flags, Rastel::UsageDefault, kBufferBytes, particles.data());

    mLayout = dev->CreateInputLayout();
    mLayout->AddVertexAttribute(Quor::Selector("POSITION"), 0, Quor::FormatRGB_32_32_32_Float, 0, 0);
    mLayout->AddVertexAttribute(Quor::Selector("VELOCITY"), 0, Quor::FormatRGB_32_32_32_Float, 0, 12);
    mDrawable = dev->CreateDrawable(mLayout.Get(), Rastel::PrimitiveTypePointList);
    mDrawable->SetVertexBuffer(0, mParticleBuffers[0].Get(), kStride);
    mDrawable->SetVertexCount(CurlParticleCount);

    mStreamLayout = dev->CreateOutputLayout();
    mStreamLayout->AddAttribute(Quor::Selector("POSITION"), 0, 0, 0, 3);
    mStreamLayout->AddAttribute(Quor::Selector("VELOCITY"), 0, 0, 0, 3);
    Rastel::Program* simulation = Ostra::Program("curl.hlsl", mStreamLayout.Get(), kStride).Get();
    mSimulationCall = dev->CreateDrawCall(mDrawable.Get(), simulation);

    const uint32_t offset = 0;
    for (int i = 0; i < 2; ++i) {
        Rastel::Buffer* target = mParticleBuffers[i].Get();
        mStreamOutputs[i] = dev->CreateStreamOutput(1, &target, &offset);
    }
    mPingPong = false;

    // One step from A into a scratch buffer: the device prepares the stream-output
    // pipeline now rather than during the first frame. Neither particle buffer is
    // touched, and the first real step binds its own target afresh.
    Quor::Managed<Rastel::Buffer> scratch(dev->CreateBuffer(flags, Rastel::UsageDefault, kBufferBytes, nullptr));
    Rastel::Buffer* scratchTarget = scratch.Get();
    Quor::Managed<Rastel::StreamOutput> scratchOutput(dev->CreateStreamOutput(1, &scratchTarget, &offset));
    mSimulationCall->SetStreamOutput(scratchOutput.Get());
    mSimulationCall->Set(mSimulationCall->GetParameter(Quor::Selector("AttractorStrength")), 0.0f);
    mSimulationCall->SetTexture(Quor::Selector("Curl"), mCurlTexture->GetShaderResourceView());
    mSimulationCall->Draw();
    mSimulationCall->SetStreamOutput(mStreamOutputs[1].Get());
}

Rastel::Buffer* CurlNoise::GetParticleBuffer(int index) const
{
    return mParticleBuffers[index ? 1 : 0].GetPointer();
}

void CurlNoise::Update()
{
    if (musicPlaying() && ShockwaveTrack.Value() > 0.0f)
        mSimulationClock += Ostra::DeltaTime;
    while (mSimulationClock > mStepClock) {
        mStepClock += kStepSeconds;
        Step();
    }
    if (Ostra::EventQueue.IsKeyDown('R')) {
        Ostra::Camera.Position = Quor::Vector3(-40.0f, 0.0f, 0.0f);
        Ostra::Camera.Rotation = Quor::Vector3(0.0f, 0.0f, 0.0f);
    }
}

void CurlNoise::Step()
{
    const int from = mPingPong ? 1 : 0;
    mDrawable->SetVertexBuffer(0, mParticleBuffers[from].Get(), kStride);
    mSimulationCall->SetStreamOutput(mStreamOutputs[1 - from].Get());
    mSimulationCall->Set(mSimulationCall->GetParameter(Quor::Selector("AttractorStrength")), AttractorTrack.Value());
    mSimulationCall->SetTexture(Quor::Selector("Curl"), mCurlTexture->GetShaderResourceView());
    mSimulationCall->Draw();
    mPingPong = !mPingPong;
    ++mStepCount;
}

void CurlNoise::Draw(Rastel::DrawOutput* output)
{
    DrawSpheres();
    DrawSky();
    DrawOcclusion();
    DrawLighting();
    DrawInfoText();
    DrawComposite(output);
}

void CurlNoise::DrawSpheres()
{
    const Quor::Vector4 zero(0.0f, 0.0f, 0.0f, 0.0f);
    mPositionBuffer->GetRenderTargetView()->Clear(zero);
    mNormalBuffer->GetRenderTargetView()->Clear(zero);

    const Quor::Matrix4 view = Ostra::CameraView();
    const Quor::Matrix4 proj = Ostra::CameraProjection();
    const Quor::Vector2 viewport = viewportSize();
    // Pixel centre to normalised device coordinates (row 0 at the top), then through
    // the projection's scales back to a view-space direction at depth 1.
    const float sx = proj(0, 0), sy = proj(1, 1);
    const Quor::Vector4 pixelToRay(2.0f / (viewport.x * sx), -2.0f / (viewport.y * sy), -1.0f / sx, 1.0f / sy);
    // Every sphere as a point, then the few too large for one through the geometry
    // shader, which costs the device's one drawing thread much even when it makes
    // nothing: only while the camera is near enough to the swarm for a sphere's
    // picture to be that large. At distance d a sphere of radius r spans at most
    // 2 r / sqrt(d^2 - r^2) in the tangent of the view angle, stretched toward the
    // corners by up to 1 + the squared tangent of the half diagonal.
    const float stretch = 1.0f + 1.0f / (sx * sx) + 1.0f / (sy * sy);
    const float pixelsPerTangent = std::max(0.5f * viewport.x * sx, 0.5f * viewport.y * sy);
    const float nearest = 2.0f * kLargestRadius * stretch * pixelsPerTangent * 1.01f / (0.99f * kMaxPointSize - 1.0f);
    const bool largePossible =
        Quor::Length(Ostra::Camera.Position) < kSwarmReach + kLargestRadius + nearest * 1.1f;
    for (Rastel::DrawCall* call : {mSphereCall.Get(), mLargeSphereCall.Get()}) {
        if (call == mLargeSphereCall.Get() && !largePossible)
            continue;
        call->SetDrawOutput(mGeometryOutput.Get());
        call->Set(call->GetParameter(Quor::Selector("View")), view);
        call->Set(call->GetParameter(Quor::Selector("Proj")), proj);
        call->Set(call->GetParameter(Quor::Selector("ViewportSize")), viewport);
        call->Set(call->GetParameter(Quor::Selector("PixelToRay")), pixelToRay);
        call->Set(call->GetParameter(Quor::Selector("ClipDropped")), mClipsDropped ? 1.0f : 0.0f);
        call->SetBlendEnabled(0, false);
        call->SetDepthTestEnabled(true);
        // Strictly less: the pixels whose rays miss the sphere write the far plane's
        // depth, which must fail.
        call->SetDepthFunc(Rastel::CompareFuncLess);
        call->Draw();
    }
}

void CurlNoise::DrawSky()
{
    if (!Ostra::SceneTarget || !Ostra::SceneOutput)
        throw Quor::Exception("Use of non-initialized Texture2D");
    // Behind the spheres, whose depth is in the buffer: their pixels are left to the
    // lighting, which covers each of them, so between the two every pixel is drawn
    // and the target needs no clear.
    GetSkybox().DrawBehind(Ostra::SceneOutput);
}

void CurlNoise::DrawOcclusion()
{
    mOcclusionBuffer->GetRenderTargetView()->Clear(Quor::Vector4(0.0f, 0.0f, 0.0f, 0.0f));
    Rastel::DrawCall* call = mOcclusionCall.Get();
    call->SetDrawOutput(mOcclusionOutput.Get());
    call->SetBlendEnabled(0, true);
    call->SetBlendFunc(Rastel::BlendOne, Rastel::BlendOne);
    call->SetBlendOp(Rastel::BlendOpAdd);
    // Each zone is drawn on its front tangent plane: pixels whose surface stands in
    // front of it fail the test and are never shaded.
    call->SetDepthTestEnabled(true);
    call->SetDepthFunc(Rastel::CompareFuncLessEqual);
    call->SetDepthWriteEnabled(false);
    call->Set(call->GetParameter(Quor::Selector("View")), Ostra::CameraView());
    call->Set(call->GetParameter(Quor::Selector("Proj")), Ostra::CameraProjection());
    call->Set(call->GetParameter(Quor::Selector("ViewportSize")), viewportSize());
    call->SetTexture(Quor::Selector("PositionBuffer"), mPositionBuffer->GetShaderResourceView());
    call->Set(call->GetParameter(Quor::Selector("ClipDropped")), mClipsDropped ? 1.0f : 0.0f);
    call->Draw();
}

void CurlNoise::DrawLighting()
{
    const Quor::Matrix4 view = Ostra::CameraView();
    Rastel::DrawCall* call = Ostra::GetScreenPass(Ostra::Program("deferredparticles.hlsl"));
    call->SetTexture(Quor::Selector("PositionBuffer"), mPositionBuffer->GetShaderResourceView());
    call->SetTexture(Quor::Selector("NormalBuffer"), mNormalBuffer->GetShaderResourceView());
    call->SetTexture(Quor::Selector("AoBuffer"), mOcclusionBuffer->GetShaderResourceView());
    call->Set(call->GetParameter(Quor::Selector("LightPosition")), Quor::Vector3(0.0f, 0.0f, 80.0f));
    call->Set(call->GetParameter(Quor::Selector("CameraPosition")), Ostra::Camera.Position);
    call->Set(call->GetParameter(Quor::Selector("View")), view);
    call->Set(call->GetParameter(Quor::Selector("View3x3")), Quor::Matrix3(view));
    call->Set(call->GetParameter(Quor::Selector("InvView")), view.Inverse());
    call->Set(call->GetParameter(Quor::Selector("Time")), static_cast<float>(Ostra::Time));
    call->SetTexture(Quor::Selector("EnvMap"), GetSkybox().GetEnvironmentMap());
    // The quad lies at depth 1 and passes only where a sphere wrote a nearer depth:
    // the rasterizer leaves the pixels without a particle before shading them.
    call->SetDepthTestEnabled(true);
    call->SetDepthFunc(Rastel::CompareFuncGreater);
    call->SetDepthWriteEnabled(false);
    call->SetDrawOutput(Ostra::SceneOutput);
    call->Draw();
}

void CurlNoise::DrawInfoText()
{
    const float angle = static_cast<float>(0.4 * Ostra::Time);
    const Quor::Matrix4 world = Quor::Matrix4::RotationZ(angle) * Quor::Matrix4::Translation(1000.0f, 0.0f, 0.0f) *
                                Quor::Matrix4::Scaling(0.025f, 0.025f, 0.025f);
    DrawTextScene(mInfoText, world, Ostra::SceneOutput);
}

void CurlNoise::DrawComposite(Rastel::DrawOutput* output)
{
    // The scene laid on with its alpha and its glow added, in one pass.
    Rastel::Texture2D* glow = Ostra::Blur(Ostra::SceneTarget, 3.5f, 3);
    Rastel::DrawCall* call = Ostra::GetScreenPass(Ostra::Program("curl_composite.hlsl"));
    const Quor::Selector sampler("GlowSampler");
    call->SetSamplerFilter(sampler, Rastel::FilterMinMagLinearMipPoint);
    call->SetSamplerWrapMode(sampler, Rastel::WrapModeClamp);
    call->SetTexture(Quor::Selector("Source"), Ostra::SceneTarget->GetShaderResourceView());
    call->SetTexture(Quor::Selector("Glow"), glow->GetShaderResourceView());
    call->Set(call->GetParameter(Quor::Selector("SceneCrop")), Ostra::Device->SceneCropOf(glow));
    call->Set(call->GetParameter(Quor::Selector("Gamma")), GammaTrack.Value());
    call->SetBlendEnabled(0, true);
    call->SetBlendFunc(Rastel::BlendOne, Rastel::BlendInvSrcAlpha);
    call->SetDrawOutput(output);
    call->Draw();
}

} // namespace Nimbra
