// Writes the curl-noise field file the production reads at start-up ("cache/curl.dat"),
// computed from the program-wide generator in its starting state, exactly as the first
// run of the production would compute it. With the file built in advance every run
// reads it, so everything grown from the shared generator is the same on every run.
#include <cstdio>
#include <memory>

#include "effects/curlfield.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    std::unique_ptr<Nimbra::CurlField> field(Nimbra::NewCurlField());
    Quor::Random starting;  // the program-wide generator's state before anything draws from it
    Nimbra::ComputeCurlField(*field, starting);
    if (!Nimbra::WriteCurlField(*field, argv[1])) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
