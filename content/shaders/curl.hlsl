// One fixed 1/60 s step of the particle simulation, captured by stream output.
// Each particle's velocity follows a divergence-free flow, the curl of three
// potentials whose gradients are read from the 32^3 "Curl" field at three offsets,
// and is pulled toward the origin: gently always, by "AttractorStrength" on the
// music, and firmly past the edge of the swarm. The field is filtered by hand from
// exact texel loads so the step is the same on every device (and on the processor,
// where the effect's tests compute it too). One point in, one point out, in order.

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
static const float FlowSpeed = 24.0;
static const float Response = 1.6;
static const float Gather = 0.2;
static const float Pull = 0.6;
static const float BoundaryRadius = 44.0;
static const float Boundary = 4.0;

static const float3 PotentialA = float3(0.0, 0.0, 0.0);
static const float3 PotentialB = float3(11.3, 5.7, 17.1);
static const float3 PotentialC = float3(23.9, 19.3, 7.7);

float3 Cell(int3 c)
{
    // Signed-normalised texels already read as byte / 127, not below -1.
    return Curl.Load(int4(c & 31, 0)).xyz;
}

float3 Mix(float3 a, float3 b, float t)
{
    return a + (b - a) * t;
}

// Trilinear between the eight cells around c (texel centres at integers, periodic).
float3 SampleField(float3 c)
{
    float3 f = floor(c);
    int3 i = int3(f);
    float3 t = c - f;
    float3 v00 = Mix(Cell(i), Cell(i + int3(1, 0, 0)), t.x);
    float3 v10 = Mix(Cell(i + int3(0, 1, 0)), Cell(i + int3(1, 1, 0)), t.x);
    float3 v01 = Mix(Cell(i + int3(0, 0, 1)), Cell(i + int3(1, 0, 1)), t.x);
    float3 v11 = Mix(Cell(i + int3(0, 1, 1)), Cell(i + int3(1, 1, 1)), t.x);
    return Mix(Mix(v00, v10, t.y), Mix(v01, v11, t.y), t.z);
}

// A cell's component k is a backward difference along k: read it half a cell on.
float3 Gradient(float3 c)
{
    return float3(SampleField(c + float3(0.5, 0.0, 0.0)).x,
                  SampleField(c + float3(0.0, 0.5, 0.0)).y,
                  SampleField(c + float3(0.0, 0.0, 0.5)).z);
}

float3 Flow(float3 p)
{
    float3 c = p * CellsPerUnit;
    float3 ga = Gradient(c + PotentialA);
    float3 gb = Gradient(c + PotentialB);
    float3 gc = Gradient(c + PotentialC);
    return float3(gc.y - gb.z, ga.z - gc.x, gb.x - ga.y);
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

[maxvertexcount(1)]
void GSMain(point Particle i[1], inout PointStream<Particle> stream)
{
    stream.Append(i[0]);
}
