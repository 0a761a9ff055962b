// The frame-rate counter: one line of text on a dark box, drawn into the box's own
// viewport from a 3 x 5 pixel font. "Glyphs" holds up to 16 glyph numbers, four to a
// register: 0-9 the digits, 10 '.', 11 ' ', 12 'F', 13 'P', 14 'S', 15 'X'. "Box" is
// the box's size in pixels and "GlyphCount" the length of the line.

cbuffer CounterParams
{
    float4 Glyphs[4];
    float2 Box;
    float GlyphCount;
};

struct VSOutput
{
    float4 Position : SV_Position;
    float2 UV : TEXCOORD;
};

VSOutput VSMain(float2 position : POSITION)
{
    VSOutput o;
    o.Position = float4(position, 0.0, 1.0);
    o.UV = float2(0.5 + 0.5 * position.x, 0.5 - 0.5 * position.y);
    return o;
}

// Each glyph's 15 pixels, row by row from the top, the left pixel the highest bit.
static const int Font[16] = {31599, 11415, 29671, 29647, 23497, 31183, 31215, 29257,
                             31727, 31695, 2, 0, 31140, 31716, 14478, 23213};

// Screen pixels per font pixel, and the margin round the line in font pixels.
static const float Cell = 3.0;
static const float Margin = 2.0;

float4 PSMain(VSOutput i) : SV_Target0
{
    // The position from the texture coordinate: drawn straight into the window,
    // SV_Position counts rows from the bottom.
    float2 p = floor(i.UV * Box / Cell) - Margin;
    float index = floor(p.x / 4.0);
    float2 c = float2(p.x - index * 4.0, p.y);
    bool lit = false;
    if (index >= 0.0 && index < GlyphCount && c.x < 3.0 && c.y >= 0.0 && c.y < 5.0) {
        int n = int(index);
        float4 g = Glyphs[n / 4];
        int k = n % 4;
        int glyph = int(k == 0 ? g.x : k == 1 ? g.y : k == 2 ? g.z : g.w);
        int bit = 14 - (int(c.y) * 3 + int(c.x));
        lit = ((Font[glyph & 15] >> bit) & 1) != 0;
    }
    return lit ? float4(1.0, 1.0, 1.0, 1.0) : float4(0.0, 0.0, 0.0, 0.6);
}
