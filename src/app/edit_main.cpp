// The process entry of the edit program (see nimbra-edit --help).
#include "app/edit.h"
#include "app/entry.h"

int main(int argc, char** argv)
{
    return Nimbra::LibraryEntry(argc, argv, Nimbra::EditMain);
}
