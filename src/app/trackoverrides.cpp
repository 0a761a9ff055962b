#include "app/trackoverrides.h"

#include <cstdint>
#include <fstream>

#include "quor/exception.h"

namespace Nimbra {

namespace {

[[noreturn]] void fail(const std::string& message)
{
    throw Quor::Exception(message.c_str());
}

} // namespace

void WriteConstantTrack(const std::string& path, float value)
{
    std::ofstream f(path, std::ios::binary);
    const uint32_t count = 1, row = 0;
    f.write(reinterpret_cast<const char*>(&count), 4);
    f.write(reinterpret_cast<const char*>(&row), 4);
    f.write(reinterpret_cast<const char*>(&value), 4);
    f.put(0);
    if (!f)
        fail("Can not write " + path);
}

void WriteConstantCamera(const std::string& path, const float camera[7])
{
    std::ofstream f(path, std::ios::binary);
    f.write("DEMOCAM", 7);
    const int32_t count = 1;
    const double time = 0.0;
    f.write(reinterpret_cast<const char*>(&count), 4);
    f.write(reinterpret_cast<const char*>(&time), 8);
    f.put(0);
    for (int twice = 0; twice < 2; ++twice)
        f.write(reinterpret_cast<const char*>(camera), 7 * sizeof(float));
    if (!f)
        fail("Can not write " + path);
}

} // namespace Nimbra
