// The makers' logo inside the egg: polished warm gold. The sky cube map "EnvMap" is
// mirrored with a gold tint; since the logo sits in the egg's shadowed cavity, a
// faint glow of its own and a bright rim toward grazing angles keep the letters
// readable against the dark inside of the shell.

#include "model.hlsli"

VSOutput VSMain(float3 position : POSITION, float3 normal : NORMAL)
{
    VSOutput o = ModelVertex(position, normal);
    return o;
}

float4 PSMain(VSOutput i) : SV_Target0
{
    float3 n, v;
    float ndv;
    ModelSurface(i, n, v, ndv);
    float3 r = reflect(-v, n);
    float3 env = EnvMap.Sample(EnvMapSampler, SkyDirection(r)).rgb;
    float3 envSoft = EnvMap.SampleLevel(EnvMapSampler, SkyDirection(r), 4.0).rgb;

    float3 gold = float3(1.0, 0.72, 0.36);
    float fres = Fresnel(0.6, ndv);
    float3 c = lerp(gold * (0.55 * env + 0.45 * envSoft), env, fres * 0.5) * 1.25;

    // The key light of the part, from the upper left behind the viewer.
    float3 l = normalize(float3(-100.0, 100.0, 100.0) - i.WorldPosition);
    float3 h = normalize(l + v);
    c += float3(1.0, 0.9, 0.75) * (pow(saturate(dot(n, h)), 60.0) * 1.5 + saturate(dot(n, l)) * 0.08) * gold;

    // Own glow and rim, so the letters read inside the shell.
    c += gold * (0.10 + 0.45 * pow(1.0 - ndv, 3.0));
    return float4(c, 1.0);
}
