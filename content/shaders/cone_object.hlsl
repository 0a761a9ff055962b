// The spinning machine block over the arena: dark gunmetal with painted technical
// markings ("Pattern", projected along the block's dominant axis), its baked ambient
// occlusion ("AO"), the fixed key light straight above with the shadow map for
// self-shadowing, warm highlights, the sky reflected ("EnvMap"), and the light of
// the beams below it in the picture's colour ("Screen" at its position). "Sub"
// makes the markings glow on the bass; a scan wave runs through them over "Time".
// The cones' light ("ConeLight": their glow where they pass behind) is added on top.

#include "cone_common.hlsli"

cbuffer ObjectParams
{
    row_major float4x4 World;
    row_major float3x3 Rotation;
    row_major float4x4 WVP;
    row_major float4x4 SMM;
    float3 CameraPosition;
    float Time;
    float Sub;
    float4 LightMap;
};

Texture2D Screen;
Texture2D AO;
Texture2D SM;
Texture2D Pattern;
TextureCube EnvMap;
SamplerState ObjectSampler;

struct VSInput
{
    float3 Position : POSITION;
    float3 Normal : NORMAL;
    float2 UV : TEXCOORD;
};

struct VSOutput
{
    float4 Position : SV_Position;
    float3 World : WORLDPOS;
    float3 Normal : NORMAL;
    float3 Model : MODELPOS;
    float3 ModelNormal : MODELNORMAL;
    float2 UV : TEXCOORD;
};

VSOutput VSMain(VSInput i)
{
    VSOutput o;
    o.Position = mul(float4(i.Position, 1.0), WVP);
    o.World = mul(float4(i.Position, 1.0), World).xyz;
    // Rotation carries the scale too: the normal is normalised again in the pixel shader.
    o.Normal = mul(i.Normal, Rotation);
    o.Model = i.Position;
    o.ModelNormal = i.Normal;
    o.UV = i.UV;
    return o;
}

static const float3 LightPosition = float3(960.0, 960.0, 2200.0);
static const float3 KeyColour = float3(1.0, 0.9, 0.75);

float4 PSMain(VSOutput i) : SV_Target0
{
    float3 n = normalize(i.Normal);
    float3 v = normalize(CameraPosition - i.World);
    float3 l = normalize(LightPosition - i.World);
    float occlusion = AO.Sample(ObjectSampler, i.UV).r;

    // Markings projected along the model axis the surface faces most.
    float3 an = abs(i.ModelNormal);
    float2 puv = an.x > an.y && an.x > an.z ? i.Model.yz : (an.y > an.z ? i.Model.xz : i.Model.xy);
    float marks = Pattern.Sample(ObjectSampler, puv / 26.0 + 0.5).r;
    float3 albedo = lerp(float3(0.3, 0.305, 0.315), float3(0.62, 0.6, 0.56), marks * 0.55);

    // Key light with the shadow, pushed out along the normal against acne.
    float4 ls = ConeLightSpace(SMM, i.World + n * 2.0);
    float lit = ConeShadowSoft(SM, ls, 6e-5, 1.5);
    float diffuse = saturate(dot(n, l)) * lit;
    float3 h = normalize(l + v);
    float specular = pow(saturate(dot(n, h)), 48.0) * lit;

    // The beams underneath light the block from below in the picture's colour.
    float2 uv = ConeScreenUV(i.World.xy);
    float3 beams = Screen.SampleLevel(ObjectSampler, saturate(uv), 0).rgb;
    float below = saturate(0.25 - n.z * 0.75);

    float3 ambient = float3(0.16, 0.18, 0.2) * (0.6 + 0.4 * n.z);
    float3 c = albedo * ((ambient + beams * below * 1.4) * occlusion + KeyColour * diffuse * 1.2 * (0.4 + 0.6 * occlusion));
    c += KeyColour * specular * 0.55 * occlusion;

    // The sky in the metal, strongest at grazing angles.
    float3 r = reflect(-v, n);
    float3 env = EnvMap.SampleLevel(ObjectSampler, SkyDirection(r), 1.0).rgb;
    c += env * (0.15 + 0.7 * Fresnel(0.05, dot(n, v))) * occlusion;

    // Markings glow on the bass, carried by a scan wave.
    float scan = 0.5 + 0.5 * sin(Time * 2.6 + i.Model.z * 0.35);
    c += marks * float3(1.0, 0.55, 0.12) * (0.03 + 1.4 * SubPulse(Sub)) * scan;
    return float4(c + ConeLightAt(LightMap, i.Position.xy), 1.0);
}
