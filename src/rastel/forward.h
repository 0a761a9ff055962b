#pragma once
// Forward declarations of the graphics layer's interfaces, so headers can name
// one another without including each other.

namespace Rastel {

class GraphicsDevice;
class Resource;
class Buffer;
class Texture;
class Texture1D;
class Texture2D;
class Texture3D;
class TextureCube;
class ResourceView;
class RenderTargetView;
class DepthStencilView;
class ShaderResourceView;
class Shader;
class Program;

// Parameter blocks, draw calls, layouts, drawables and outputs.
class ParameterInterface;
class ParameterBlock;
class DrawCall;
class InputLayout;
class OutputLayout;
class Drawable;
class DrawOutput;
class StreamOutput;

// Defined with the drawables; declared here with its underlying type so that the
// device's factory can name it.
enum PrimitiveType : int;

} // namespace Rastel
