// Keeps the library target valid while its first sources are written.
namespace Ostra { int LibraryLinkAnchor = 0; }
