// The process entry of the offline renderer (see nimbra-render --help).
#include <cstdlib>

#include "app/entry.h"
#include "app/offline.h"

int main(int argc, char** argv)
{
    // Nothing is shown on a screen: the window system runs without a display.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    return Nimbra::LibraryEntry(argc, argv, Nimbra::RenderMain);
}
