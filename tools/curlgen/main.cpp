// Writes the curl-noise field file the production reads at start-up ("cache/curl.dat"),
// computed from the program-wide generator in its starting state, as the first run of
// the production would compute it, plus a constant downdraught: every cell's z
// component is raised by the same amount. The particles move with the curl of the
// field, which only ever takes differences between cells, so they do not feel it;
// the lightning, which walks along the field's directions from (15, 15, 0) heading
// +z (world -z), is pulled downward by it, into a bolt that zig-zags down from the
// clouds instead of coiling sideways. The draught leans a little sideways, so the
// bolt crosses fresh cells of the periodic field as it falls instead of repeating
// one coil; the storm's shaders stand it upright again. With the file built in advance every run reads
// it, so everything grown from the shared generator is the same on every run.
#include <cstdio>
#include <memory>

#include "effects/curlfield.h"

namespace {

// The downdraught (x, y, z), in field bytes (the noise's components average about 15).
const int Downdraught[3] = {-4, 3, 11};

// Adds the downdraught to every cell; false if a component would leave the byte
// range (it would then no longer cancel in the differences).
bool addDowndraught(Nimbra::CurlField& field)
{
    for (int z = 0; z < Nimbra::CurlFieldSize; ++z)
        for (int y = 0; y < Nimbra::CurlFieldSize; ++y)
            for (int x = 0; x < Nimbra::CurlFieldSize; ++x) {
                Nimbra::CurlCell& cell = field(x, y, z);
                signed char* component[3] = {&cell.x, &cell.y, &cell.z};
                for (int k = 0; k < 3; ++k) {
                    const int raised = *component[k] + Downdraught[k];
                    if (raised > 127 || raised < -127)
                        return false;
                    *component[k] = static_cast<signed char>(raised);
                }
            }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    std::unique_ptr<Nimbra::CurlField> field(Nimbra::NewCurlField());
    Quor::Random starting; // the program-wide generator's state before anything draws from it
    Nimbra::ComputeCurlField(*field, starting);
    if (!addDowndraught(*field)) {
        std::fprintf(stderr, "%s: the downdraught does not fit the field's bytes\n", argv[0]);
        return 1;
    }
    if (!Nimbra::WriteCurlField(*field, argv[1])) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
