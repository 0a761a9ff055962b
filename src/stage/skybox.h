#pragma once
// The sky: the box "centerbox.dae" drawn with "skybox.hlsl" around a camera that only
// rotates, textured with the production's environment cube map "nimbra.jpg", which
// is also every effect's reflection map ("EnvMap"). There is exactly one, made by
// the demo object and published through GlobalSkybox.
//
// GlobalSkybox: owned by the demo object, which constructs the skybox after the parts
// and destroys it before them; read (through GetSkybox, while drawing) by the curl
// noise, the cone scene, the mechanical objects and the cloud noise.

namespace Ostra {
class Program;
} // namespace Ostra

namespace Rastel {
class DrawCall;
class DrawOutput;
class ShaderResourceView;
class TextureCube;
} // namespace Rastel

namespace Nimbra {

class Skybox {
public:
    // Loads the program, the scene and the cube map, binds the cube map as
    // "Background" with culling and depth test off, and publishes GlobalSkybox.
    // Raises "Use of non-initialized TextureCube" or "Use of non-initialized Scene"
    // when the cube map or the scene is missing.
    Skybox();
    // Withdraws GlobalSkybox when it points here.
    ~Skybox();
    Skybox(const Skybox&) = delete;
    Skybox& operator=(const Skybox&) = delete;

    // Draws the box onto output with the camera's rotation (not its position) and
    // the "Sub" track's value.
    void Draw(Rastel::DrawOutput* output);
    // The same behind what output's depth buffer already holds: the box lies on the
    // far plane and is drawn only where the depth is still the cleared 1, so pixels
    // an opaque scene covers are never shaded (depth is not written). Output must
    // have a depth buffer.
    void DrawBehind(Rastel::DrawOutput* output);
    // A draw call of the box with another program built on skybox.hlsli (a part's
    // own sky, adding to it), set up as the sky's: the cube map bound, culling off.
    // Made on first use per program and kept; the caller sets its own parameters.
    Rastel::DrawCall* GetDrawCall(const Ostra::Program& program);
    // DrawBehind with such a draw call.
    void DrawBehind(Rastel::DrawOutput* output, Rastel::DrawCall* call);

    // The cube map's shader-resource view, for "EnvMap"; raises "Use of
    // non-initialized TextureCube" when it is missing.
    Rastel::ShaderResourceView* GetEnvironmentMap();
    Rastel::TextureCube* GetCubeMap();

private:
    void draw(Rastel::DrawCall* call, Rastel::DrawOutput* output, bool behind);
    float skyLevel() const;

    struct State;
    State* mState;
};

// The skybox, while it exists (null otherwise). Set by Skybox's construction,
// withdrawn by its destruction; see the owner and readers above.
extern Skybox* GlobalSkybox;

// The global skybox; raises "Use of non-initialized Skybox" when there is none.
Skybox& GetSkybox();

} // namespace Nimbra
