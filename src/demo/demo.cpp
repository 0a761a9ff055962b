#include "demo/demo.h"

#include <cmath>

#include "ostra/render/resources.h"
#include "ostra/render/scene.h"
#include "ostra/render/screenpass.h"
#include "ostra/sync/syncdevice.h"
#include "ostra/sync/synctrack.h"
#include "platform/d3d10/d3d10.h"
#include "plexa/psg/scene.h"
#include "quor/rect.h"
#include "rastel/device.h"
#include "rastel/drawcall.h"
#include "rastel/dx10/device.h"
#include "rastel/dx10/texture.h"
#include "rastel/output.h"
#include "rastel/view.h"
#include "stage/skybox.h"
#include "stage/textscene.h"

#include <algorithm>
#include <string>
#include <vector>

namespace Nimbra {

namespace {

const char* const OverlayTexture = "std_overlay.png";
// The final pass with and without the edge anti-aliasing at the full resolution, and
// scaling a smaller scene up (one of exactly half the size in fewer reads); a smaller
// scene is anti-aliased at its own resolution beforehand, by a pass of its own.
const char* const PostPrograms[4] = {"postproc2.hlsl", "postproc2_plain.hlsl", "postproc2_up_plain.hlsl",
                                     "postproc2_up_half.hlsl"};
const char* const SceneAntiAliasProgram = "postproc2_aa.hlsl";

// The tracks read here, held (ostra/sync/synctrack.h).
Ostra::SyncTrack PartTrack("Part");
Ostra::SyncTrack CamshakeTrack("Camshake");
Ostra::SyncTrack BlackTrack("Black");
Ostra::SyncTrack WhiteTrack("White");

Ostra::FramebufferDesc demoFramebufferDesc()
{
    return Ostra::FramebufferDesc::ColorAndDepth(Ostra::ScreenSize.x, Ostra::ScreenSize.y);
}

void setColor(Rastel::DrawCall* call, float r, float g, float b, float a)
{
    call->Set(call->GetParameter(Quor::Selector("Color")), Quor::Vector4(r, g, b, a));
}

// The fade strengths of the warm-up frames: both fades drawn, neither saturating.
const float WarmUpFade = 0.5f;

// The engine state a warm-up frame may touch, set for the warm-up and put back when
// it ends (also when a draw raises).
class WarmUpScope {
public:
    WarmUpScope() : mCamera(Ostra::Camera), mTime(Ostra::Time), mDeltaTime(Ostra::DeltaTime), mSync(Ostra::Sync)
    {
        Ostra::Sync = nullptr;
        Ostra::Time = WarmUpTime;
        Ostra::DeltaTime = 0.0;
    }
    ~WarmUpScope()
    {
        Ostra::Camera = mCamera;
        Ostra::Time = mTime;
        Ostra::DeltaTime = mDeltaTime;
        Ostra::Sync = mSync;
    }
    WarmUpScope(const WarmUpScope&) = delete;
    WarmUpScope& operator=(const WarmUpScope&) = delete;
    const Ostra::CameraState& GetCamera() const { return mCamera; }

private:
    const Ostra::CameraState mCamera;
    const double mTime;
    const double mDeltaTime;
    Ostra::SyncDevice* const mSync;
};

// The overlay as the final pass reads it, texel for texel: the picture itself when it
// is the screen's size, else resampled once into a texture of that size
// ("postproc2_overlay.hlsl").
Quor::Managed<Rastel::Texture2D> overlayForScreen(Rastel::Texture2D* overlay)
{
    const int width = Ostra::ScreenSize.x, height = Ostra::ScreenSize.y;
    if (overlay->GetWidth() == width && overlay->GetHeight() == height) {
        overlay->Retain();
        return Quor::Managed<Rastel::Texture2D>(overlay);
    }
    Quor::Managed<Rastel::Texture2D> resampled(Ostra::Device->CreateTexture2D(
        Rastel::BindRenderTarget | Rastel::BindShaderResource, Quor::FormatRGBA_8_8_8_8_UInt_Normalize, width, height, 1));
    Rastel::RenderTargetView* target = resampled->GetRenderTargetView();
    const Quor::Recti rect(0, 0, width, height);
    Quor::Managed<Rastel::DrawOutput> output(Ostra::Device->CreateDrawOutput(nullptr, 1, &target, 1, &rect, &rect));
    Rastel::DrawCall* call = Ostra::GetScreenPass(Ostra::Program("postproc2_overlay.hlsl"), true, nullptr, output.GetPointer());
    call->SetSamplerFilter(Quor::Selector("SourceSampler"), Rastel::FilterMinMagLinearMipPoint);
    call->SetSamplerWrapMode(Quor::Selector("SourceSampler"), Rastel::WrapModeClamp);
    call->SetBlendEnabled(0, false);
    call->SetTexture(Quor::Selector("Source"), overlay->GetShaderResourceView());
    call->Draw();
    return resampled;
}

// Waits until the device has carried out every draw so far.
void waitForDevice()
{
    if (auto* device = dynamic_cast<Rastel::DX10Device*>(Ostra::Device))
        NativeGL::Finish(device->GetNativeDevice());
}

} // namespace

const double WarmUpTime = PartsWarmUpTime;

namespace {

const int WarmUpStepWeight = 6;
const int FinalWarmUpStepWeight = 2;

} // namespace

Quor::Vector3 CameraShake(float amplitude, double time)
{
    const float a = static_cast<float>(std::sin(15.0 * time));
    const float b = static_cast<float>(std::sin(13.93 * time));
    const float c = static_cast<float>(std::sin(14.86 * time));
    return Quor::Vector3(amplitude * a, amplitude * b, amplitude * c);
}

namespace {

// Moves the camera by this moment's shake; returns the camera as it was, to put back
// after the frame.
Ostra::CameraState shakeCamera()
{
    const Ostra::CameraState saved = Ostra::Camera;
    const Quor::Vector3 shake = CameraShake(CamshakeTrack.Value(), Ostra::Time);
    Ostra::Camera.Position.x += shake.x;
    Ostra::Camera.Position.y += shake.y;
    Ostra::Camera.Position.z += shake.z;
    return saved;
}

} // namespace

Demo::Demo(bool warmUp, LoadProgress progress)
    : mFramebuffer(demoFramebufferDesc()), mSkybox(nullptr), mLastPart(-1), mAntiAlias(true), mFinalConfigured(0),
      mSceneScale(1.0f), mProgress(std::move(progress)), mStepsDone(0), mStepCount(0)
{
    // Each registered part is built and, with the warm-up, drawn once; then the rest
    // and the warm-up's last pass. The steps weigh what they take on a first run
    // (measured): building a part 1, drawing it the first time 6 (the driver
    // compiles its programs), the final passes 2.
    int registered = 0;
    for (const PartInfo& info : PartTable)
        registered += GetPartFactory(info.Number) ? 1 : 0;
    mStepCount = registered * (1 + (warmUp ? WarmUpStepWeight : 0)) + 1 + (warmUp ? FinalWarmUpStepWeight : 0);
    mParts.ConstructRegistered([this](const PartInfo& info) { step(info.Name, 1); });
    try {
        // The back buffer alone, without depth: in a window the final pass then draws
        // straight into the window's framebuffer.
        Rastel::RenderTargetView* back = Ostra::Device->GetBackbufferRenderTargetView();
        const Quor::Recti screen(0, 0, Ostra::ScreenSize.x, Ostra::ScreenSize.y);
        mFinalOutput = Ostra::Device->CreateDrawOutput(nullptr, 1, &back, 1, &screen, &screen);
        // The anti-aliased scene when it is drawn smaller: the size of the screen, used in
        // the scene's part as the demo framebuffer is.
        mAntiAliased = Ostra::Device->CreateTexture2D(Rastel::BindRenderTarget | Rastel::BindShaderResource,
                                                      Quor::FormatRGBA_8_8_8_8_UInt_Normalize, Ostra::ScreenSize.x,
                                                      Ostra::ScreenSize.y, 1);
        Rastel::RenderTargetView* antiAliased = mAntiAliased->GetRenderTargetView();
        mAntiAliasedOutput = Ostra::Device->CreateDrawOutput(nullptr, 1, &antiAliased, 1, &screen, &screen);
        mSkybox = new Skybox();
        // Resident before the first frame; the cache keeps it.
        mOverlay = overlayForScreen(Ostra::Texture2D(OverlayTexture).Get());
        // Published for the run and never freed; a demo built again (as tests do)
        // replaces the list of the one before instead of losing it.
        delete LogoSceneList;
        LogoSceneList = new Quor::Array<Ostra::Scene, 4>();
        LogoSceneList->Add(Ostra::Scene("logo.dae", Ostra::Program("textstuff.hlsl")));
        mFramebuffer.Lock();
        step("skybox, overlay and logo", 1);
        if (warmUp)
            WarmUp();
    } catch (...) {
        delete mSkybox;
        mParts.DestroyAll();
        if (mFramebuffer.IsLocked())
            mFramebuffer.Unlock();
        throw;
    }
}

Demo::~Demo()
{
    delete mSkybox;
    mParts.DestroyAll();
    if (mFramebuffer.IsLocked())
        mFramebuffer.Unlock();
}

void Demo::Render()
{
    // The scene at its internal resolution; the final pass at the full size.
    Ostra::Device->SetSceneScale(mSceneScale);
    mFramebuffer.Clear(0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    const float part = PartTrack.Value();

    const Ostra::CameraState saved = shakeCamera();

    clearBackBuffer();
    mLastPart = mParts.Run(part, mFramebuffer.GetOutput());
    Ostra::Camera = saved;
    DrawFinalPass(BlackTrack.Value(), WhiteTrack.Value());
    Ostra::Device->SetSceneScale(1.0f);
}

void Demo::SetSceneScale(float scale)
{
    mSceneScale = scale < 0.5f ? 0.5f : scale > 1.0f ? 1.0f : scale;
}

void Demo::Advance()
{
    const float part = PartTrack.Value();
    const Ostra::CameraState saved = shakeCamera();
    mLastPart = mParts.Advance(part);
    Ostra::Camera = saved;
}

int Demo::WarmUp()
{
    std::vector<Part*> parts;
    std::vector<std::string> names;
    for (int index = 0; index < PartCount; ++index)
        if (Part* part = mParts.GetPart(index)) {
            parts.push_back(part);
            const PartInfo* info = FindPart(index);
            names.push_back(std::string("warm-up: ") + (info ? info->Name : "a part"));
        }
    // The frames' calls are queued and the driver compiles for their draws on several
    // threads before they are carried out (NativeGL::RunWarmUpBatch).
    auto* device = dynamic_cast<Rastel::DX10Device*>(Ostra::Device);
    NativeGL::ID3D10Device* native = device ? device->GetNativeDevice() : nullptr;
    const int threads = native ? NativeGL::WarmUpThreads() : 0;
    const bool batch = threads > 0 && NativeGL::BeginWarmUpBatch(native);
    {
        const WarmUpScope scope;
        try {
            // Without any part, one frame still warms the overlay, fades and post-processing.
            const size_t frames = parts.empty() ? 1 : parts.size();
            for (size_t i = 0; i < frames; ++i) {
                mFramebuffer.Clear(0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
                clearBackBuffer();
                if (i < parts.size())
                    parts[i]->Draw(mFramebuffer.GetOutput());
                Ostra::Camera = scope.GetCamera();
                DrawFinalPass(WarmUpFade, WarmUpFade);
                if (i < parts.size() && !batch)
                    step(names[i].c_str(), WarmUpStepWeight);
            }
            // The final passes that scale a smaller scene up, of half the size and of
            // another (over the last frame's scene).
            for (float scale : {SceneScaleFloor, 0.75f}) {
                Ostra::Device->SetSceneScale(scale);
                DrawFinalPass(WarmUpFade, WarmUpFade);
            }
            Ostra::Device->SetSceneScale(1.0f);
        } catch (...) {
            if (batch)
                NativeGL::RunWarmUpBatch(native, 0, nullptr);
            throw;
        }
    }
    if (batch) {
        // The parts' share of the bar, by the driver's compiles done.
        const int units = static_cast<int>(parts.size()) * WarmUpStepWeight;
        const std::string what = "warm-up on " + std::to_string(threads + 1) + " threads";
        int shown = 0;
        NativeGL::RunWarmUpBatch(native, threads, [&](int done, int total) {
            const int now = total > 0 ? units * done / total : units;
            if (now > shown) {
                step(what.c_str(), now - shown);
                shown = now;
            }
        });
        step(what.c_str(), units - shown);
    }
    waitForDevice();
    step("warm-up of the final pass", FinalWarmUpStepWeight);
    return static_cast<int>(parts.size());
}

void Demo::step(const char* what, int weight)
{
    mStepsDone += weight;
    if (mProgress)
        mProgress(what, std::min(mStepsDone, mStepCount), mStepCount);
}

void Demo::clearBackBuffer()
{
    // The final pass covers the whole back buffer, so only the depth buffer, which the
    // effects draw their scenes with, is cleared.
    Ostra::Device->GetBackbufferDepthStencilView()->Clear(1.0f, 0);
}

void Demo::DrawFinalPass(float black, float white)
{
    // The part of the demo framebuffer the scene covers, as its viewports round it.
    const float scale = Ostra::Device->GetSceneScale();
    const int width = Ostra::ScreenSize.x, height = Ostra::ScreenSize.y;
    const float regionX = static_cast<float>(std::lround(width * scale)) / width;
    const float regionY = static_cast<float>(std::lround(height * scale)) / height;
    const bool upscale = regionX < 1.0f || regionY < 1.0f;
    const Quor::Vector4 region(regionX, regionY, 0.0f, 0.0f);
    Rastel::Texture2D* scene = mFramebuffer.GetColorBuffer();
    if (upscale && mAntiAlias) {
        // The anti-aliasing at the scene's resolution, each pixel on its own texel as at
        // the full size (and a quarter of the pixels at half the size), then the plain
        // scale-up of its result.
        Rastel::DrawCall* aa = Ostra::GetScreenPass(Ostra::Program(SceneAntiAliasProgram), true, &mFramebuffer,
                                                    mAntiAliasedOutput.GetPointer());
        if (!(mFinalConfigured & (1 << 4))) {
            aa->SetDepthTestEnabled(false);
            aa->SetBlendEnabled(0, false);
            mFinalConfigured |= 1 << 4;
        }
        aa->Set(aa->GetParameter(Quor::Selector("Scene")), region);
        aa->Draw();
        scene = mAntiAliased.GetPointer();
    }
    const bool half = std::lround(width * scale) * 2 == width && std::lround(height * scale) * 2 == height;
    const int variant = half ? 3 : upscale ? 2 : mAntiAlias ? 0 : 1;
    Rastel::DrawCall* post =
        Ostra::GetScreenPass(Ostra::Program(PostPrograms[variant]), true, nullptr, mFinalOutput.GetPointer());
    if (!(mFinalConfigured & (1 << variant))) {
        post->SetSamplerFilter(Quor::Selector("SourceSampler"), Rastel::FilterMinMagLinearMipPoint);
        post->SetSamplerWrapMode(Quor::Selector("SourceSampler"), Rastel::WrapModeClamp);
        post->SetDepthTestEnabled(false);
        mFinalConfigured |= 1 << variant;
    }
    post->SetTexture(Quor::Selector("Source"), scene->GetShaderResourceView());
    post->SetTexture(Quor::Selector("Overlay"), mOverlay->GetShaderResourceView());
    setColor(post, 1.0f, 1.0f, 1.0f, 1.0f);
    post->Set(post->GetParameter(Quor::Selector("Fade")),
              Quor::Vector4(black > 0.0f ? black : 0.0f, white > 0.0f ? white : 0.0f, 0.0f, 0.0f));
    post->Set(post->GetParameter(Quor::Selector("Scene")), region);
    post->Set(post->GetParameter(Quor::Selector("TargetSize")),
              Quor::Vector2(static_cast<float>(Ostra::ScreenSize.x), static_cast<float>(Ostra::ScreenSize.y)));
    post->Draw();
}

} // namespace Nimbra
