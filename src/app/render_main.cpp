// The process entry of the offline renderer (see nimbra-render --help).
#include "app/entry.h"
#include "app/offline.h"

int main(int argc, char** argv)
{
    return Nimbra::LibraryEntry(argc, argv, Nimbra::RenderMain);
}
