// Text and logo models: ivory enamel faces under a clear coat, framed by polished
// chrome bevels and walls. The sky cube map "EnvMap" is reflected with a Fresnel
// rise toward grazing angles; a warm key light from above gives tight highlights.
// The models face -x in their own space (their fronts and backs have normals along
// x), which tells enamel from chrome.

#include "model.hlsli"

VSOutput VSMain(float3 position : POSITION, float3 normal : NORMAL)
{
    VSOutput o = ModelVertex(position, normal);
    o.Face = abs(normal.x);
    return o;
}

float4 PSMain(VSOutput i) : SV_Target0
{
    float3 n, v;
    float ndv;
    ModelSurface(i, n, v, ndv);
    float3 r = reflect(-v, n);

    float3 env = EnvMap.Sample(EnvMapSampler, SkyDirection(r)).rgb;
    float3 envBlur = EnvMap.SampleLevel(EnvMapSampler, SkyDirection(r), 4.0).rgb;
    float3 ambient = EnvMap.SampleLevel(EnvMapSampler, SkyDirection(n), 7.0).rgb;

    float3 keyDir = normalize(float3(-0.45, 0.3, 0.85));
    float3 warm = float3(1.0, 0.9, 0.75);
    float rdl = saturate(dot(r, keyDir));
    float highlight = pow(rdl, 120.0) * 3.0 + pow(rdl, 16.0) * 0.25;
    float diffuse = saturate(dot(n, keyDir));

    // Ivory enamel: lit by the key and the sky around it, with a thin clear coat.
    float3 ivory = float3(0.78, 0.74, 0.66);
    float3 enamel = ivory * (diffuse * warm * 0.75 + ambient * 1.6 + 0.06);
    float coat = Fresnel(0.04, ndv);
    enamel = lerp(enamel, envBlur * 1.4, coat) + highlight * warm * 0.6;

    // Chrome: the sky itself, a touch warm, brighter toward grazing angles.
    float fres = Fresnel(0.6, ndv);
    float3 chrome = env * lerp(float3(0.9, 0.84, 0.76), float3(1.1, 1.1, 1.1), fres) * 1.25 + highlight * warm;

    float face = smoothstep(0.85, 0.97, i.Face);
    return float4(lerp(chrome, enamel, face), 1.0);
}
