// The process entry of the production: no arguments are read.
#include "app/entry.h"
#include "app/production.h"

int main(int argc, char** argv)
{
    return Nimbra::LibraryEntry(argc, argv, Nimbra::Main);
}
