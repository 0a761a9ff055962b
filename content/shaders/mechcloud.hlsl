// The cloud shell: soft sprites facing the camera. The six vertices of a sprite all
// sit at its centre and are told apart by "UV"; the corner is pushed out in view
// space, "UV" = (0, 1) to the upper left, so both triangles run clockwise on screen
// and survive back-face culling. The puff comes from the 4 x 2 atlas "TEX" (cell
// origin "UVOFF"), its brightness is the sprite's opacity, scaled by "ALPHA".

cbuffer MechCloudParams
{
    row_major float4x4 WV;
    row_major float4x4 P;
    float4 COLOR;
};

Texture2D TEX;
SamplerState TEXSampler;

// Edge length in world units of a whole atlas cell's puff.
static const float SpriteSize = 30.0;
// The quad covers only the middle of its cell: every puff fades to black well inside
// the cell's border, and the empty rim would only cost blending.
static const float CellSpan = 0.78;

struct VSOutput
{
    float4 Position : SV_Position;
    float2 UV : TEXCOORD;
    float Alpha : ALPHA;
    float Shade : SHADE;
};

VSOutput VSMain(float3 position : POSITION, float2 uv : UV, float2 uvOffset : UVOFF, float alpha : ALPHA)
{
    float4 centre = mul(float4(position, 1.0), WV);
    // Each puff turns a little in the view plane, by its own position, so the three
    // atlas cells do not read as repeats.
    float turn = frac(dot(position, float3(0.0131, 0.0173, 0.0097))) * 6.2831853;
    float2 corner = (uv - 0.5) * CellSpan;
    float2 s = float2(sin(turn), cos(turn));
    corner = float2(corner.x * s.y - corner.y * s.x, corner.x * s.x + corner.y * s.y);
    float size = SpriteSize * (0.8 + 0.4 * frac(dot(position, float3(0.071, 0.053, 0.037))));
    // Puffs close to the eye fade out instead of filling the screen; the faded ones
    // collapse to a point and cost nothing to draw.
    float nearFade = saturate((centre.z - 30.0) / 70.0);
    size *= step(0.001, nearFade);
    float4 view = centre + float4(corner * size, 0.0, 0.0);

    VSOutput o;
    o.Position = mul(view, P);
    // Texture rows grow downward, so the upper corner (v = 1) reads row 0 of the cell.
    float2 cell = 0.5 + (float2(uv.x, 1.0 - uv.y) - 0.5) * CellSpan;
    o.UV = cell * float2(0.25, 0.5) + uvOffset;
    o.Alpha = alpha * nearFade;
    // The shell is lit from above: lower puffs are a touch darker.
    o.Shade = 0.86 + 0.14 * saturate(position.z / 200.0 + 0.5);
    return o;
}

float4 PSMain(VSOutput i) : SV_Target0
{
    float3 puff = TEX.Sample(TEXSampler, i.UV).rgb;
    float density = dot(puff, float3(0.299, 0.587, 0.114));
    float3 c = COLOR.rgb * i.Shade * (0.75 + 0.25 * density);
    return float4(c, saturate(density * i.Alpha * COLOR.a * 1.5));
}
