// Keeps the library target valid while its first sources are written.
namespace Quor { int LibraryLinkAnchor = 0; }
