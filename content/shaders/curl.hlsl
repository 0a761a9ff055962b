// One fixed 1/60 s step of the particle simulation, captured by stream output.
// Each particle's velocity follows a divergence-free flow, the curl of the 32^3
// "Curl" field read as a vector potential, and is pulled toward the origin: gently
// always, by "AttractorStrength" on the music, and firmly past the edge of the
// swarm. The field is interpolated by hand from exact texel loads, so the curl of
// the interpolant is computed exactly and the step is the same on every device (and
// on the processor, where the effect's tests compute it too). One point in, one
// point out, in order: stream output captures the vertex shader's outputs, with no
// geometry stage.

#define GSMain VSMain

cbuffer CurlParams
{
    float AttractorStrength;
};

Texture3D<float4> Curl;

struct Particle
{
    float3 Position : POSITION;
    float3 Velocity : VELOCITY;
};

static const float TimeStep = 1.0 / 60.0;
static const float CellsPerUnit = 1.0 / 3.0;
static const float FlowSpeed = 320.0;
static const float Response = 1.6;
static const float Gather = 0.05;
static const float Pull = 0.6;
static const float BoundaryRadius = 44.0;
static const float Boundary = 4.0;

float3 Cell(int3 c)
{
    // Signed-normalised texels already read as byte / 127, not below -1.
    return Curl.Load(int4(c & 31, 0)).xyz;
}

float3 Mix(float3 a, float3 b, float t)
{
    return a + (b - a) * t;
}

// The curl of the trilinear interpolant of the field around p (texel centres at
// whole cells, periodic), in potential per cell.
float3 Flow(float3 p)
{
    float3 c = p * CellsPerUnit;
    float3 f = floor(c);
    int3 i = int3(f);
    float3 t = c - f;
    float3 v000 = Cell(i), v100 = Cell(i + int3(1, 0, 0));
    float3 v010 = Cell(i + int3(0, 1, 0)), v110 = Cell(i + int3(1, 1, 0));
    float3 v001 = Cell(i + int3(0, 0, 1)), v101 = Cell(i + int3(1, 0, 1));
    float3 v011 = Cell(i + int3(0, 1, 1)), v111 = Cell(i + int3(1, 1, 1));
    float3 dx = Mix(Mix(v100 - v000, v110 - v010, t.y), Mix(v101 - v001, v111 - v011, t.y), t.z);
    float3 dy = Mix(Mix(v010 - v000, v110 - v100, t.x), Mix(v011 - v001, v111 - v101, t.x), t.z);
    float3 dz = Mix(Mix(v001 - v000, v101 - v100, t.x), Mix(v011 - v010, v111 - v110, t.x), t.y);
    return float3(dy.z - dz.y, dz.x - dx.z, dx.y - dy.x);
}

Particle VSMain(Particle i)
{
    float3 p = i.Position;
    float3 v = i.Velocity;
    float3 flow = Flow(p) * FlowSpeed;
    v = v + (flow - v) * (Response * TimeStep);
    float r = sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    float outside = max(r - BoundaryRadius, 0.0) / max(r, 1e-6);
    float3 acceleration = p * -(Gather + AttractorStrength * Pull + outside * Boundary);
    v = v + acceleration * TimeStep;

    Particle o;
    o.Position = p + v * TimeStep;
    o.Velocity = v;
    return o;
}
