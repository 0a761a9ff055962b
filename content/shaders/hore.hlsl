// The closing credits: pale silver lettering with a soft inner light so it reads in
// the storm, framed by polished chrome bevels and walls that mirror the sky cube map
// "EnvMap". The credits face +y in their own space (fronts and backs have normals
// along y), which tells the lettering's faces from its bevels.

#include "model.hlsli"

float3 StormEnv(float3 c)
{
    float l = dot(c, float3(0.2126, 0.7152, 0.0722));
    return lerp(c, l * float3(0.85, 0.92, 1.1), 0.8);
}

VSOutput VSMain(float3 position : POSITION, float3 normal : NORMAL)
{
    VSOutput o = ModelVertex(position, normal);
    o.Face = abs(normal.y);
    return o;
}

float4 PSMain(VSOutput i) : SV_Target0
{
    float3 n, v;
    float ndv;
    ModelSurface(i, n, v, ndv);
    float3 r = reflect(-v, n);

    // The cube map is the dusk; in the storm it is mirrored drained to a cold grey.
    float3 env = StormEnv(EnvMap.Sample(EnvMapSampler, SkyDirection(r)).rgb);
    float3 envBlur = StormEnv(EnvMap.SampleLevel(EnvMapSampler, SkyDirection(r), 4.0).rgb);
    float3 ambient = StormEnv(EnvMap.SampleLevel(EnvMapSampler, SkyDirection(n), 7.0).rgb);

    // A cool key from above and behind the eye, the storm's own light.
    float3 keyDir = normalize(float3(0.25, -0.55, 0.8));
    float3 cool = float3(0.85, 0.9, 1.0);
    float rdl = saturate(dot(r, keyDir));
    float spec = pow(rdl, 90.0) * 2.5 + pow(rdl, 12.0) * 0.2;
    float diffuse = saturate(dot(n, keyDir));

    // Silver-white lettering, lit and glowing softly from within.
    float3 silver = float3(0.80, 0.82, 0.86);
    float3 letter = silver * (diffuse * cool * 0.55 + ambient * 1.3 + 0.22);
    float coat = Fresnel(0.05, ndv);
    letter = lerp(letter, envBlur * 1.5, coat) + spec * cool * 0.5;

    // Chrome: the sky, a touch warm, brighter toward grazing angles.
    float fres = Fresnel(0.6, ndv);
    float3 chrome = env * lerp(float3(0.95, 0.88, 0.8), float3(1.15, 1.15, 1.15), fres) * 1.3 + spec * cool;

    float face = smoothstep(0.85, 0.97, i.Face);
    return float4(lerp(chrome, letter, face), 1.0);
}
