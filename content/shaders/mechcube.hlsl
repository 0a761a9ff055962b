// The swarm's cubes: black chrome. Each instance brings its own matrix in "W"
// (four rows), a point of the +-1 cube goes through it and then "VP". The lacquer is
// nearly black ("DIFFUSE"), the sky cube map is mirrored with a Fresnel rise
// ("REFLECTIVE"), a tight warm highlight from "LIGHTPOS" ("SPECULAR", "SPECULARCOEFF")
// and a thin polished chamfer along the edges catch the light.

#include "common.hlsli"

cbuffer MechCubeParams
{
    row_major float4x4 VP;
    float3 CAMPOS;
    float3 LIGHTPOS;
    float4 AMBIENT;
    float4 DIFFUSE;
    float4 SPECULAR;
    float4 REFLECTIVE;
    float SPECULARCOEFF;
};

TextureCube TEX;
SamplerState TEXSampler;

struct VSInput
{
    float3 Position : POSITION;
    float3 Normal : NORMAL;
    float4 W0 : W0;
    float4 W1 : W1;
    float4 W2 : W2;
    float4 W3 : W3;
};

struct VSOutput
{
    float4 Position : SV_Position;
    float3 WorldPosition : WORLDPOS;
    float3 Local : LOCALPOS;
    float3 LocalNormal : LOCALNORMAL;
    // The instance's axes in world space (unit length), to turn local directions.
    float3 AxisX : AXISX;
    float3 AxisY : AXISY;
    float3 AxisZ : AXISZ;
};

VSOutput VSMain(VSInput i)
{
    float4x4 world = float4x4(i.W0, i.W1, i.W2, i.W3);
    float4 wp = mul(float4(i.Position, 1.0), world);
    VSOutput o;
    o.Position = mul(wp, VP);
    o.WorldPosition = wp.xyz;
    o.Local = i.Position;
    o.LocalNormal = i.Normal;
    // Rotation times a uniform scale: normalising the rows leaves the rotation, also
    // for a cube shrunk almost to nothing.
    o.AxisX = normalize(i.W0.xyz + 1e-20);
    o.AxisY = normalize(i.W1.xyz + 1e-20);
    o.AxisZ = normalize(i.W2.xyz + 1e-20);
    return o;
}

float3 toWorld(VSOutput i, float3 d)
{
    return d.x * i.AxisX + d.y * i.AxisY + d.z * i.AxisZ;
}

float4 PSMain(VSOutput i) : SV_Target0
{
    float3 n = normalize(toWorld(i, i.LocalNormal));
    float3 a = abs(i.Local);
    float3 major = abs(i.LocalNormal);
    float3 s = sign(i.Local);

    // Edge chamfer: near a face border the normal leans out toward that edge, so every
    // edge shows a bright polished sliver.
    float3 bend = smoothstep(0.84, 0.985, a) * s * (1.0 - major);
    float chamfer = saturate(length(bend));
    float3 nc = normalize(n + 1.1 * toWorld(i, bend));

    float3 v = normalize(CAMPOS - i.WorldPosition);
    float3 l = normalize(LIGHTPOS - i.WorldPosition);
    float3 h = normalize(l + v);

    float ndv = saturate(dot(n, v));
    float3 r = reflect(-v, n);
    float3 env = TEX.Sample(TEXSampler, SkyDirection(r)).rgb;
    float diffuse = saturate(dot(n, l));
    float spec = pow(saturate(dot(n, h)), SPECULARCOEFF);
    float fres = Fresnel(0.16, ndv);

    float3 c = AMBIENT.rgb + DIFFUSE.rgb * diffuse;
    c += REFLECTIVE.rgb * env * (0.32 + 0.68 * fres);
    c += SPECULAR.rgb * spec * 1.6;

    // The chamfer mirrors the sky at its own angle and takes a broader highlight.
    float3 rc = reflect(-v, nc);
    float3 envEdge = TEX.SampleLevel(TEXSampler, SkyDirection(rc), 1.0).rgb;
    float specEdge = pow(saturate(dot(nc, h)), SPECULARCOEFF * 0.3);
    float3 ce = REFLECTIVE.rgb * envEdge * 0.9 + SPECULAR.rgb * specEdge * 1.2;
    c = lerp(c, ce, chamfer * 0.8);
    return float4(c, 1.0);
}
