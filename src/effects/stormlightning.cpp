/*
 * Builds the bolt's draw call once and redraws it each frame with fresh uniforms. The constructor
 * obtains the curl field, createLightningDC grows the bolt from it and derives both the seed
 * points and the mesh, and the field is then dropped. Draw binds target, texture and camera, moves
 * the two program-wide sweep accumulators through Advance, and only then turns them into the
 * shader's sweep positions. A frame should run either Draw or Advance, because each of them adds
 * that frame's time once.
 */
#include "effects/stormlightning.h"

#include "ostra/globals.h"
#include "ostra/render/resources.h"
#include "ostra/sync/camera.h"
#include "ostra/sync/syncdevice.h"
#include "ostra/sync/synctrack.h"
#include "quor/exception.h"
#include "rastel/buffer.h"
#include "rastel/device.h"
#include "rastel/drawable.h"
#include "rastel/drawcall.h"
#include "rastel/layout.h"
#include "rastel/output.h"
#include "rastel/texture.h"
#include "rastel/view.h"

namespace Nimbra {

namespace {

// The stride, the attribute offsets in createLightningDC and the struct must change together.
const int kVertexStride = static_cast<int>(sizeof(LightningVertex));

// The tracks read here, held (ostra/sync/synctrack.h).
Ostra::SyncTrack V0Track("V0");
Ostra::SyncTrack V1Track("V1");
Ostra::SyncTrack CTrack("C");

} // namespace

Rastel::DrawCall* createLightningDC(const CurlField& field, LightningSeedPoints& seeds)
{
    // 1. The bolt, drawing from the program-wide generator.
    LightningBolt bolt;
    // Growing the bolt consumes values of the shared generator and raises LightningBoltLength,
    // which Draw later needs for its sweeps, so this has to run before the first Draw.
    GrowLightningBolt(bolt, field, Quor::SharedRandom);
    // 2. The seed points of the cloud particles.
    AppendLightningSeedPoints(bolt, seeds);
    // 3, 4. The rings and their indices.
    Quor::Array<LightningVertex, 4> vertices;
    Quor::Array<uint32_t, 4> indices;
    BuildLightningMesh(bolt, vertices, indices);

    // 5. Buffers, layout and drawable.
    Rastel::GraphicsDevice* dev = Ostra::GetDevice();
    Quor::Managed<Rastel::Buffer> vertexBuffer = dev->CreateBuffer(
        Rastel::BindVertexBuffer, Rastel::UsageDefault, kVertexStride * vertices.Count(), vertices.GetData());
    Quor::Managed<Rastel::Buffer> indexBuffer =
        dev->CreateBuffer(Rastel::BindIndexBuffer, Rastel::UsageDefault, 4 * indices.Count(), indices.GetData());
    Quor::Managed<Rastel::InputLayout> layout = dev->CreateInputLayout();
    // Offsets follow the fields of LightningVertex: 12 bytes each for position and axis, then one
    // float each at 24, 28 and 32, which ends at the stride of 36.
    layout->AddVertexAttribute(Quor::Selector("POSITION"), 0, Quor::FormatRGB_32_32_32_Float, 0, 0);
    layout->AddVertexAttribute(Quor::Selector("AXIS"), 0, Quor::FormatRGB_32_32_32_Float, 0, 12);
    layout->AddVertexAttribute(Quor::Selector("T"), 0, Quor::FormatR_32_Float, 0, 24);
    layout->AddVertexAttribute(Quor::Selector("WIDTH"), 0, Quor::FormatR_32_Float, 0, 28);
    layout->AddVertexAttribute(Quor::Selector("SIDE"), 0, Quor::FormatR_32_Float, 0, 32);
    Quor::Managed<Rastel::Drawable> drawable = dev->CreateDrawable(layout.Get(), Rastel::PrimitiveTypeTriangleList);
    drawable->SetVertexBuffer(0, vertexBuffer.Get(), kVertexStride);
    // The 4 is the size in bytes of one uint32_t index and matches the size computed for the index
    // buffer.
    drawable->SetIndexBuffer(indexBuffer.Get(), 4);
    drawable->SetVertexCount(vertices.Count());
    drawable->SetIndexCount(indices.Count());

    // 6. The program and its draw call.
    Rastel::DrawCall* call = dev->CreateDrawCall(drawable.Get(), Ostra::Program("lightning.hlsl").Get());
    call->SetCullFace(Rastel::PolygonFaceNone);
    call->SetBlendEnabled(0, true);
    // One and One add the bolt's colour to what the target holds, so 0.25 over 0.5 gives 0.75. A
    // sum does not depend on the order of the triangles, so overlapping branches need no sorting.
    call->SetBlendFunc(Rastel::BlendOne, Rastel::BlendOne);
    call->SetDepthTestEnabled(false);
    call->SetDepthWriteEnabled(false);
    return call;
}

Lightning::Lightning() : mUnused(0), mSelected(0), mFieldRead(false)
{
    // 1. The field, as the curl noise left it in its cache file.
    CurlField* field = NewCurlField();
    // The field is a plain pointer without an owner, and a constructor that throws never reaches
    // its destructor, so the catch block has to free it.
    try {
        mFieldRead = ReadCurlField(*field, CurlFieldPath);
        if (!mFieldRead) {
            Quor::Random starting;
            ComputeCurlField(*field, starting);
        }
        // 2. Draw call 0 and the seed points.
        mDrawCalls[0] = createLightningDC(*field, mSeedPoints);
    } catch (...) {
        delete field;
        throw;
    }
    mUnused = 0;
    mSelected = 0;
    delete field;
}

// Nothing to do by hand: the managed draw calls and the seed points clean up as members.
Lightning::~Lightning() {}

void Lightning::Draw(Rastel::Texture2D* positionTexture)
{
    // Checked before anything is set or advanced, so a call that raises here leaves the sweeps
    // where they were.
    if (!Ostra::SceneOutput)
        throw Quor::Exception("Use of non-initialized Texture2D");
    Rastel::DrawCall* call = mDrawCalls[mSelected].Get();
    // 1. Into the scene target, with the position texture.
    call->SetDrawOutput(Ostra::SceneOutput);
    call->SetTexture(Quor::Selector("PB"), positionTexture ? positionTexture->GetShaderResourceView() : nullptr);
    // 2. The camera; the mesh is drawn in its own coordinates.
    call->Set(call->GetParameter(Quor::Selector("WVP")), Ostra::CameraView() * Ostra::CameraProjection());
    // 3. The sweeps advance with the frame's wall-clock time.
    Advance();
    // 4, 5.
    call->Set(call->GetParameter(Quor::Selector("C")), 0.1f * CTrack.Value());
    // With a bolt length of 500 the cycle is 510 steps: an accumulator of 520 gives 10 - 5 = 5.
    // Starting at -5 and ending near 505 lets the sweep enter and leave beyond both ends. Time2 is
    // half a length ahead, so an accumulator of 0 gives 250 - 5 = 245.
    call->Set(call->GetParameter(Quor::Selector("Time")), LightningSweepTime(LightningSweep0, LightningBoltLength));
    call->Set(call->GetParameter(Quor::Selector("Time2")), LightningSweepTime2(LightningSweep1, LightningBoltLength));
    // 6.
    call->Draw();
}

void Lightning::Advance()
{
    // Track values are steps per second: 30 at a frame time of 0.5 s moves a sweep by 15 steps.
    AdvanceLightningSweeps(V0Track.Value(), V1Track.Value(), Ostra::DeltaTime);
}

} // namespace Nimbra
