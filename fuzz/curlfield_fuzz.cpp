// "cache/curl.dat": the field as the file holds it (any 131072 bytes are a field),
// then particles stepped through it as the processor computes the particle part.
#include "effects/curlfield.h"
#include "fuzz_support.h"
#include "quor/object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteInput("curl.dat", data, size);
    static Nimbra::CurlField* field = Nimbra::NewCurlField();
    if (!Nimbra::ReadCurlField(*field, path.c_str()))
        return 0;
    Nimbra::CurlParticle particles[16];
    Nimbra::CreateCurlParticles(particles, 16, 1);
    // Far positions too: the flow wraps around the field's period.
    particles[0].Position = Quor::Vector3(1e6f, -1e6f, 3.5f);
    particles[1].Position = Quor::Vector3(-0.0f, 95.99f, -96.0f);
    for (int step = 0; step < 8; ++step)
        for (Nimbra::CurlParticle& p : particles)
            p = Nimbra::CurlStep(*field, p, step * 0.25f);
    return 0;
}
