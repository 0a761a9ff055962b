// The native graphics interface: a Direct3D-10-shaped device, swap chain, resources,
// views, shaders, state objects, bindings and draws, with the descriptor records,
// enumeration values and result codes of that interface. Two implementations sit
// behind it: OpenGL 4.5 core (the real one, in a window through SDL2 or headless
// through EGL) and a recording backend for unit tests (recording.h).
//
// Conventions kept from the interface it is shaped after: memory row 0 of every
// image is its top row, clip-space y = +1 is the top of the viewport, depth runs
// from 0 to 1, clockwise triangles face front unless FrontCounterClockwise is set.
// Shader "bytecode" is the container of shader_container.h.
//
// Objects are reference-counted: every creating call hands the caller one
// reference, Release drops it. Views hold a reference on their resource, the device
// holds one on everything currently bound. Everything runs on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace NativeGL {

// ---------------------------------------------------------------------------------
// Result codes

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DXGI_ERROR_INVALID_CALL = static_cast<HRESULT>(0x887A0001u);
constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002u);

inline bool SUCCEEDED(HRESULT r)
{
    return r >= 0;
}
inline bool FAILED(HRESULT r)
{
    return r < 0;
}

// ---------------------------------------------------------------------------------
// Formats

enum DXGI_FORMAT : uint32_t {
    DXGI_FORMAT_UNKNOWN = 0,
    DXGI_FORMAT_R32G32B32A32_TYPELESS = 1,
    DXGI_FORMAT_R32G32B32A32_FLOAT = 2,
    DXGI_FORMAT_R32G32B32A32_UINT = 3,
    DXGI_FORMAT_R32G32B32A32_SINT = 4,
    DXGI_FORMAT_R32G32B32_TYPELESS = 5,
    DXGI_FORMAT_R32G32B32_FLOAT = 6,
    DXGI_FORMAT_R32G32B32_UINT = 7,
    DXGI_FORMAT_R32G32B32_SINT = 8,
    DXGI_FORMAT_R16G16B16A16_TYPELESS = 9,
    DXGI_FORMAT_R16G16B16A16_FLOAT = 10,
    DXGI_FORMAT_R16G16B16A16_UNORM = 11,
    DXGI_FORMAT_R16G16B16A16_UINT = 12,
    DXGI_FORMAT_R16G16B16A16_SNORM = 13,
    DXGI_FORMAT_R16G16B16A16_SINT = 14,
    DXGI_FORMAT_R32G32_TYPELESS = 15,
    DXGI_FORMAT_R32G32_FLOAT = 16,
    DXGI_FORMAT_R32G32_UINT = 17,
    DXGI_FORMAT_R32G32_SINT = 18,
    DXGI_FORMAT_R32G8X24_TYPELESS = 19,
    DXGI_FORMAT_D32_FLOAT_S8X24_UINT = 20,
    DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS = 21,
    DXGI_FORMAT_X32_TYPELESS_G8X24_UINT = 22,
    DXGI_FORMAT_R10G10B10A2_TYPELESS = 23,
    DXGI_FORMAT_R10G10B10A2_UNORM = 24,
    DXGI_FORMAT_R10G10B10A2_UINT = 25,
    DXGI_FORMAT_R11G11B10_FLOAT = 26,
    DXGI_FORMAT_R8G8B8A8_TYPELESS = 27,
    DXGI_FORMAT_R8G8B8A8_UNORM = 28,
    DXGI_FORMAT_R8G8B8A8_UNORM_SRGB = 29,
    DXGI_FORMAT_R8G8B8A8_UINT = 30,
    DXGI_FORMAT_R8G8B8A8_SNORM = 31,
    DXGI_FORMAT_R8G8B8A8_SINT = 32,
    DXGI_FORMAT_R16G16_TYPELESS = 33,
    DXGI_FORMAT_R16G16_FLOAT = 34,
    DXGI_FORMAT_R16G16_UNORM = 35,
    DXGI_FORMAT_R16G16_UINT = 36,
    DXGI_FORMAT_R16G16_SNORM = 37,
    DXGI_FORMAT_R16G16_SINT = 38,
    DXGI_FORMAT_R32_TYPELESS = 39,
    DXGI_FORMAT_D32_FLOAT = 40,
    DXGI_FORMAT_R32_FLOAT = 41,
    DXGI_FORMAT_R32_UINT = 42,
    DXGI_FORMAT_R32_SINT = 43,
    DXGI_FORMAT_R24G8_TYPELESS = 44,
    DXGI_FORMAT_D24_UNORM_S8_UINT = 45,
    DXGI_FORMAT_R24_UNORM_X8_TYPELESS = 46,
    DXGI_FORMAT_X24_TYPELESS_G8_UINT = 47,
    DXGI_FORMAT_R8G8_TYPELESS = 48,
    DXGI_FORMAT_R8G8_UNORM = 49,
    DXGI_FORMAT_R8G8_UINT = 50,
    DXGI_FORMAT_R8G8_SNORM = 51,
    DXGI_FORMAT_R8G8_SINT = 52,
    DXGI_FORMAT_R16_TYPELESS = 53,
    DXGI_FORMAT_R16_FLOAT = 54,
    DXGI_FORMAT_D16_UNORM = 55,
    DXGI_FORMAT_R16_UNORM = 56,
    DXGI_FORMAT_R16_UINT = 57,
    DXGI_FORMAT_R16_SNORM = 58,
    DXGI_FORMAT_R16_SINT = 59,
    DXGI_FORMAT_R8_TYPELESS = 60,
    DXGI_FORMAT_R8_UNORM = 61,
    DXGI_FORMAT_R8_UINT = 62,
    DXGI_FORMAT_R8_SNORM = 63,
    DXGI_FORMAT_R8_SINT = 64,
    DXGI_FORMAT_A8_UNORM = 65,
    DXGI_FORMAT_BC1_TYPELESS = 70,
    DXGI_FORMAT_BC1_UNORM = 71,
    DXGI_FORMAT_BC2_TYPELESS = 73,
    DXGI_FORMAT_BC2_UNORM = 74,
    DXGI_FORMAT_BC3_TYPELESS = 76,
    DXGI_FORMAT_BC3_UNORM = 77,
    DXGI_FORMAT_BC4_TYPELESS = 79,
    DXGI_FORMAT_BC4_UNORM = 80,
    DXGI_FORMAT_BC4_SNORM = 81,
    DXGI_FORMAT_BC5_TYPELESS = 82,
    DXGI_FORMAT_BC5_UNORM = 83,
    DXGI_FORMAT_BC5_SNORM = 84,
    DXGI_FORMAT_B8G8R8A8_UNORM = 87,
};

struct DXGI_SAMPLE_DESC {
    uint32_t Count;
    uint32_t Quality;
};

struct DXGI_RATIONAL {
    uint32_t Numerator;
    uint32_t Denominator;
};

// ---------------------------------------------------------------------------------
// Swap chain

enum DXGI_MODE_SCANLINE_ORDER : uint32_t {
    DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0,
    DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE = 1,
};

enum DXGI_MODE_SCALING : uint32_t {
    DXGI_MODE_SCALING_UNSPECIFIED = 0,
    DXGI_MODE_SCALING_CENTERED = 1,
    DXGI_MODE_SCALING_STRETCHED = 2,
};

enum DXGI_SWAP_EFFECT : uint32_t {
    DXGI_SWAP_EFFECT_DISCARD = 0,
    DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
};

enum : uint32_t {
    DXGI_USAGE_SHADER_INPUT = 0x10,
    DXGI_USAGE_RENDER_TARGET_OUTPUT = 0x20,
};

enum : uint32_t { DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH = 2 };

struct DXGI_MODE_DESC {
    uint32_t Width;
    uint32_t Height;
    DXGI_RATIONAL RefreshRate;
    DXGI_FORMAT Format;
    DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
    DXGI_MODE_SCALING Scaling;
};

// OutputWindow is the SDL_Window* to present to; it must have been created with
// SDL_WINDOW_OPENGL. A null OutputWindow makes a headless swap chain (EGL
// surfaceless context): Present then only flushes, the back buffer stays readable.
struct DXGI_SWAP_CHAIN_DESC {
    DXGI_MODE_DESC BufferDesc;
    DXGI_SAMPLE_DESC SampleDesc;
    uint32_t BufferUsage;
    uint32_t BufferCount;
    void* OutputWindow;
    int32_t Windowed;
    DXGI_SWAP_EFFECT SwapEffect;
    uint32_t Flags;
};

// ---------------------------------------------------------------------------------
// Resources

enum D3D10_DRIVER_TYPE : uint32_t {
    D3D10_DRIVER_TYPE_HARDWARE = 0,
    D3D10_DRIVER_TYPE_REFERENCE = 1,
    D3D10_DRIVER_TYPE_NULL = 2,
    D3D10_DRIVER_TYPE_SOFTWARE = 3,
};

enum : uint32_t { D3D10_SDK_VERSION = 29 };

// Device creation flags. DEBUG asks for a GL debug context with synchronous debug
// output, so a debug callback (SetDebugCallback) sees every message at its call.
enum : uint32_t {
    D3D10_CREATE_DEVICE_SINGLETHREADED = 0x1,
    D3D10_CREATE_DEVICE_DEBUG = 0x2,
};

enum D3D10_USAGE : uint32_t {
    D3D10_USAGE_DEFAULT = 0,
    D3D10_USAGE_IMMUTABLE = 1,
    D3D10_USAGE_DYNAMIC = 2,
    D3D10_USAGE_STAGING = 3,
};

enum D3D10_BIND_FLAG : uint32_t {
    D3D10_BIND_VERTEX_BUFFER = 0x1,
    D3D10_BIND_INDEX_BUFFER = 0x2,
    D3D10_BIND_CONSTANT_BUFFER = 0x4,
    D3D10_BIND_SHADER_RESOURCE = 0x8,
    D3D10_BIND_STREAM_OUTPUT = 0x10,
    D3D10_BIND_RENDER_TARGET = 0x20,
    D3D10_BIND_DEPTH_STENCIL = 0x40,
};

enum D3D10_CPU_ACCESS_FLAG : uint32_t {
    D3D10_CPU_ACCESS_WRITE = 0x10000,
    D3D10_CPU_ACCESS_READ = 0x20000,
};

enum D3D10_RESOURCE_MISC_FLAG : uint32_t {
    D3D10_RESOURCE_MISC_GENERATE_MIPS = 0x1,
    D3D10_RESOURCE_MISC_SHARED = 0x2,
    D3D10_RESOURCE_MISC_TEXTURECUBE = 0x4,
};

enum D3D10_RESOURCE_DIMENSION : uint32_t {
    D3D10_RESOURCE_DIMENSION_UNKNOWN = 0,
    D3D10_RESOURCE_DIMENSION_BUFFER = 1,
    D3D10_RESOURCE_DIMENSION_TEXTURE1D = 2,
    D3D10_RESOURCE_DIMENSION_TEXTURE2D = 3,
    D3D10_RESOURCE_DIMENSION_TEXTURE3D = 4,
};

struct D3D10_BUFFER_DESC {
    uint32_t ByteWidth;
    D3D10_USAGE Usage;
    uint32_t BindFlags;
    uint32_t CPUAccessFlags;
    uint32_t MiscFlags;
};

// MipLevels 0 means the full chain down to 1x1.
struct D3D10_TEXTURE1D_DESC {
    uint32_t Width;
    uint32_t MipLevels;
    uint32_t ArraySize;
    DXGI_FORMAT Format;
    D3D10_USAGE Usage;
    uint32_t BindFlags;
    uint32_t CPUAccessFlags;
    uint32_t MiscFlags;
};

struct D3D10_TEXTURE2D_DESC {
    uint32_t Width;
    uint32_t Height;
    uint32_t MipLevels;
    uint32_t ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D10_USAGE Usage;
    uint32_t BindFlags;
    uint32_t CPUAccessFlags;
    uint32_t MiscFlags;
};

struct D3D10_TEXTURE3D_DESC {
    uint32_t Width;
    uint32_t Height;
    uint32_t Depth;
    uint32_t MipLevels;
    DXGI_FORMAT Format;
    D3D10_USAGE Usage;
    uint32_t BindFlags;
    uint32_t CPUAccessFlags;
    uint32_t MiscFlags;
};

// Initial data of one subresource. Subresources are numbered
// arraySlice * mipLevels + mipLevel (for a cube: face * mipLevels + level).
struct D3D10_SUBRESOURCE_DATA {
    const void* pSysMem;
    uint32_t SysMemPitch;      // bytes from one row to the next (rows of blocks when compressed)
    uint32_t SysMemSlicePitch; // bytes from one depth slice to the next (3D only)
};

struct D3D10_BOX {
    uint32_t left;
    uint32_t top;
    uint32_t front;
    uint32_t right;
    uint32_t bottom;
    uint32_t back;
};

// ---------------------------------------------------------------------------------
// Views

enum D3D10_SRV_DIMENSION : uint32_t {
    D3D10_SRV_DIMENSION_UNKNOWN = 0,
    D3D10_SRV_DIMENSION_BUFFER = 1,
    D3D10_SRV_DIMENSION_TEXTURE1D = 2,
    D3D10_SRV_DIMENSION_TEXTURE1DARRAY = 3,
    D3D10_SRV_DIMENSION_TEXTURE2D = 4,
    D3D10_SRV_DIMENSION_TEXTURE2DARRAY = 5,
    D3D10_SRV_DIMENSION_TEXTURE2DMS = 6,
    D3D10_SRV_DIMENSION_TEXTURE2DMSARRAY = 7,
    D3D10_SRV_DIMENSION_TEXTURE3D = 8,
    D3D10_SRV_DIMENSION_TEXTURECUBE = 9,
};

enum D3D10_RTV_DIMENSION : uint32_t {
    D3D10_RTV_DIMENSION_UNKNOWN = 0,
    D3D10_RTV_DIMENSION_BUFFER = 1,
    D3D10_RTV_DIMENSION_TEXTURE1D = 2,
    D3D10_RTV_DIMENSION_TEXTURE1DARRAY = 3,
    D3D10_RTV_DIMENSION_TEXTURE2D = 4,
    D3D10_RTV_DIMENSION_TEXTURE2DARRAY = 5,
    D3D10_RTV_DIMENSION_TEXTURE2DMS = 6,
    D3D10_RTV_DIMENSION_TEXTURE2DMSARRAY = 7,
    D3D10_RTV_DIMENSION_TEXTURE3D = 8,
};

enum D3D10_DSV_DIMENSION : uint32_t {
    D3D10_DSV_DIMENSION_UNKNOWN = 0,
    D3D10_DSV_DIMENSION_TEXTURE1D = 1,
    D3D10_DSV_DIMENSION_TEXTURE1DARRAY = 2,
    D3D10_DSV_DIMENSION_TEXTURE2D = 3,
    D3D10_DSV_DIMENSION_TEXTURE2DARRAY = 4,
    D3D10_DSV_DIMENSION_TEXTURE2DMS = 5,
    D3D10_DSV_DIMENSION_TEXTURE2DMSARRAY = 6,
};

struct D3D10_BUFFER_SRV {
    uint32_t FirstElement;
    uint32_t NumElements;
};
struct D3D10_TEX1D_SRV {
    uint32_t MostDetailedMip;
    uint32_t MipLevels;
};
struct D3D10_TEX1D_ARRAY_SRV {
    uint32_t MostDetailedMip;
    uint32_t MipLevels;
    uint32_t FirstArraySlice;
    uint32_t ArraySize;
};
struct D3D10_TEX2D_SRV {
    uint32_t MostDetailedMip;
    uint32_t MipLevels;
};
struct D3D10_TEX2D_ARRAY_SRV {
    uint32_t MostDetailedMip;
    uint32_t MipLevels;
    uint32_t FirstArraySlice;
    uint32_t ArraySize;
};
struct D3D10_TEX2DMS_SRV {
    uint32_t UnusedField_NothingToDefine;
};
struct D3D10_TEX2DMS_ARRAY_SRV {
    uint32_t FirstArraySlice;
    uint32_t ArraySize;
};
struct D3D10_TEX3D_SRV {
    uint32_t MostDetailedMip;
    uint32_t MipLevels;
};
struct D3D10_TEXCUBE_SRV {
    uint32_t MostDetailedMip;
    uint32_t MipLevels;
};

// MipLevels 0xFFFFFFFF (-1) stands for "all levels from MostDetailedMip on".
struct D3D10_SHADER_RESOURCE_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D10_SRV_DIMENSION ViewDimension;
    union {
        D3D10_BUFFER_SRV Buffer;
        D3D10_TEX1D_SRV Texture1D;
        D3D10_TEX1D_ARRAY_SRV Texture1DArray;
        D3D10_TEX2D_SRV Texture2D;
        D3D10_TEX2D_ARRAY_SRV Texture2DArray;
        D3D10_TEX2DMS_SRV Texture2DMS;
        D3D10_TEX2DMS_ARRAY_SRV Texture2DMSArray;
        D3D10_TEX3D_SRV Texture3D;
        D3D10_TEXCUBE_SRV TextureCube;
    };
};

struct D3D10_BUFFER_RTV {
    uint32_t FirstElement;
    uint32_t NumElements;
};
struct D3D10_TEX1D_RTV {
    uint32_t MipSlice;
};
struct D3D10_TEX1D_ARRAY_RTV {
    uint32_t MipSlice;
    uint32_t FirstArraySlice;
    uint32_t ArraySize;
};
struct D3D10_TEX2D_RTV {
    uint32_t MipSlice;
};
struct D3D10_TEX2D_ARRAY_RTV {
    uint32_t MipSlice;
    uint32_t FirstArraySlice;
    uint32_t ArraySize;
};
struct D3D10_TEX2DMS_RTV {
    uint32_t UnusedField_NothingToDefine;
};
struct D3D10_TEX2DMS_ARRAY_RTV {
    uint32_t FirstArraySlice;
    uint32_t ArraySize;
};
struct D3D10_TEX3D_RTV {
    uint32_t MipSlice;
    uint32_t FirstWSlice;
    uint32_t WSize;
};

struct D3D10_RENDER_TARGET_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D10_RTV_DIMENSION ViewDimension;
    union {
        D3D10_BUFFER_RTV Buffer;
        D3D10_TEX1D_RTV Texture1D;
        D3D10_TEX1D_ARRAY_RTV Texture1DArray;
        D3D10_TEX2D_RTV Texture2D;
        D3D10_TEX2D_ARRAY_RTV Texture2DArray;
        D3D10_TEX2DMS_RTV Texture2DMS;
        D3D10_TEX2DMS_ARRAY_RTV Texture2DMSArray;
        D3D10_TEX3D_RTV Texture3D;
    };
};

struct D3D10_TEX1D_DSV {
    uint32_t MipSlice;
};
struct D3D10_TEX1D_ARRAY_DSV {
    uint32_t MipSlice;
    uint32_t FirstArraySlice;
    uint32_t ArraySize;
};
struct D3D10_TEX2D_DSV {
    uint32_t MipSlice;
};
struct D3D10_TEX2D_ARRAY_DSV {
    uint32_t MipSlice;
    uint32_t FirstArraySlice;
    uint32_t ArraySize;
};
struct D3D10_TEX2DMS_DSV {
    uint32_t UnusedField_NothingToDefine;
};
struct D3D10_TEX2DMS_ARRAY_DSV {
    uint32_t FirstArraySlice;
    uint32_t ArraySize;
};

// A TEXTURE2DMS view of a single-sampled texture is accepted as a view of its level 0.
struct D3D10_DEPTH_STENCIL_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D10_DSV_DIMENSION ViewDimension;
    union {
        D3D10_TEX1D_DSV Texture1D;
        D3D10_TEX1D_ARRAY_DSV Texture1DArray;
        D3D10_TEX2D_DSV Texture2D;
        D3D10_TEX2D_ARRAY_DSV Texture2DArray;
        D3D10_TEX2DMS_DSV Texture2DMS;
        D3D10_TEX2DMS_ARRAY_DSV Texture2DMSArray;
    };
};

enum D3D10_CLEAR_FLAG : uint32_t {
    D3D10_CLEAR_DEPTH = 0x1,
    D3D10_CLEAR_STENCIL = 0x2,
};

// ---------------------------------------------------------------------------------
// Input assembly and stream output

enum D3D10_INPUT_CLASSIFICATION : uint32_t {
    D3D10_INPUT_PER_VERTEX_DATA = 0,
    D3D10_INPUT_PER_INSTANCE_DATA = 1,
};

enum : uint32_t { D3D10_APPEND_ALIGNED_ELEMENT = 0xFFFFFFFFu };

// Elements are matched to the vertex shader's inputs by semantic name (case does not
// matter) and index. Every input the shader reads must have an element; elements the
// shader does not read are ignored. Per-instance data with step rate 0 never advances.
struct D3D10_INPUT_ELEMENT_DESC {
    const char* SemanticName;
    uint32_t SemanticIndex;
    DXGI_FORMAT Format;
    uint32_t InputSlot;
    uint32_t AlignedByteOffset;
    D3D10_INPUT_CLASSIFICATION InputSlotClass;
    uint32_t InstanceDataStepRate;
};

// One captured output of a geometry shader with stream output. A null SemanticName
// leaves ComponentCount components of the output vertex untouched (a gap).
// Components are captured whole: StartComponent 0 and ComponentCount equal to the
// output's own width (or less, from component 0).
struct D3D10_SO_DECLARATION_ENTRY {
    const char* SemanticName;
    uint32_t SemanticIndex;
    uint8_t StartComponent;
    uint8_t ComponentCount;
    uint8_t OutputSlot;
};

enum D3D10_PRIMITIVE_TOPOLOGY : uint32_t {
    D3D10_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
    D3D10_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
    D3D10_PRIMITIVE_TOPOLOGY_LINELIST = 2,
    D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
    D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
    D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
    D3D10_PRIMITIVE_TOPOLOGY_LINELIST_ADJ = 10,
    D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ = 11,
    D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ = 12,
    D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ = 13,
};

// ---------------------------------------------------------------------------------
// Rasterizer

struct D3D10_VIEWPORT {
    int32_t TopLeftX;
    int32_t TopLeftY;
    uint32_t Width;
    uint32_t Height;
    float MinDepth;
    float MaxDepth;
};

struct D3D10_RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

enum D3D10_FILL_MODE : uint32_t {
    D3D10_FILL_WIREFRAME = 2,
    D3D10_FILL_SOLID = 3,
};

enum D3D10_CULL_MODE : uint32_t {
    D3D10_CULL_NONE = 1,
    D3D10_CULL_FRONT = 2,
    D3D10_CULL_BACK = 3,
};

struct D3D10_RASTERIZER_DESC {
    D3D10_FILL_MODE FillMode;
    D3D10_CULL_MODE CullMode;
    int32_t FrontCounterClockwise;
    int32_t DepthBias;
    float DepthBiasClamp;
    float SlopeScaledDepthBias;
    int32_t DepthClipEnable;
    int32_t ScissorEnable;
    int32_t MultisampleEnable;
    int32_t AntialiasedLineEnable;
};

// ---------------------------------------------------------------------------------
// Output merger

enum D3D10_BLEND : uint32_t {
    D3D10_BLEND_ZERO = 1,
    D3D10_BLEND_ONE = 2,
    D3D10_BLEND_SRC_COLOR = 3,
    D3D10_BLEND_INV_SRC_COLOR = 4,
    D3D10_BLEND_SRC_ALPHA = 5,
    D3D10_BLEND_INV_SRC_ALPHA = 6,
    D3D10_BLEND_DEST_ALPHA = 7,
    D3D10_BLEND_INV_DEST_ALPHA = 8,
    D3D10_BLEND_DEST_COLOR = 9,
    D3D10_BLEND_INV_DEST_COLOR = 10,
    D3D10_BLEND_SRC_ALPHA_SAT = 11,
    D3D10_BLEND_BLEND_FACTOR = 14,
    D3D10_BLEND_INV_BLEND_FACTOR = 15,
    D3D10_BLEND_SRC1_COLOR = 16,
    D3D10_BLEND_INV_SRC1_COLOR = 17,
    D3D10_BLEND_SRC1_ALPHA = 18,
    D3D10_BLEND_INV_SRC1_ALPHA = 19,
};

enum D3D10_BLEND_OP : uint32_t {
    D3D10_BLEND_OP_ADD = 1,
    D3D10_BLEND_OP_SUBTRACT = 2,
    D3D10_BLEND_OP_REV_SUBTRACT = 3,
    D3D10_BLEND_OP_MIN = 4,
    D3D10_BLEND_OP_MAX = 5,
};

enum D3D10_COLOR_WRITE_ENABLE : uint8_t {
    D3D10_COLOR_WRITE_ENABLE_RED = 1,
    D3D10_COLOR_WRITE_ENABLE_GREEN = 2,
    D3D10_COLOR_WRITE_ENABLE_BLUE = 4,
    D3D10_COLOR_WRITE_ENABLE_ALPHA = 8,
    D3D10_COLOR_WRITE_ENABLE_ALL = 15,
};

// One blend function for all render targets; enable and write mask per target.
struct D3D10_BLEND_DESC {
    int32_t AlphaToCoverageEnable;
    int32_t BlendEnable[8];
    D3D10_BLEND SrcBlend;
    D3D10_BLEND DestBlend;
    D3D10_BLEND_OP BlendOp;
    D3D10_BLEND SrcBlendAlpha;
    D3D10_BLEND DestBlendAlpha;
    D3D10_BLEND_OP BlendOpAlpha;
    uint8_t RenderTargetWriteMask[8];
};

enum D3D10_COMPARISON_FUNC : uint32_t {
    D3D10_COMPARISON_NEVER = 1,
    D3D10_COMPARISON_LESS = 2,
    D3D10_COMPARISON_EQUAL = 3,
    D3D10_COMPARISON_LESS_EQUAL = 4,
    D3D10_COMPARISON_GREATER = 5,
    D3D10_COMPARISON_NOT_EQUAL = 6,
    D3D10_COMPARISON_GREATER_EQUAL = 7,
    D3D10_COMPARISON_ALWAYS = 8,
};

enum D3D10_DEPTH_WRITE_MASK : uint32_t {
    D3D10_DEPTH_WRITE_MASK_ZERO = 0,
    D3D10_DEPTH_WRITE_MASK_ALL = 1,
};

enum D3D10_STENCIL_OP : uint32_t {
    D3D10_STENCIL_OP_KEEP = 1,
    D3D10_STENCIL_OP_ZERO = 2,
    D3D10_STENCIL_OP_REPLACE = 3,
    D3D10_STENCIL_OP_INCR_SAT = 4,
    D3D10_STENCIL_OP_DECR_SAT = 5,
    D3D10_STENCIL_OP_INVERT = 6,
    D3D10_STENCIL_OP_INCR = 7,
    D3D10_STENCIL_OP_DECR = 8,
};

struct D3D10_DEPTH_STENCILOP_DESC {
    D3D10_STENCIL_OP StencilFailOp;
    D3D10_STENCIL_OP StencilDepthFailOp;
    D3D10_STENCIL_OP StencilPassOp;
    D3D10_COMPARISON_FUNC StencilFunc;
};

struct D3D10_DEPTH_STENCIL_DESC {
    int32_t DepthEnable;
    D3D10_DEPTH_WRITE_MASK DepthWriteMask;
    D3D10_COMPARISON_FUNC DepthFunc;
    int32_t StencilEnable;
    uint8_t StencilReadMask;
    uint8_t StencilWriteMask;
    D3D10_DEPTH_STENCILOP_DESC FrontFace;
    D3D10_DEPTH_STENCILOP_DESC BackFace;
};

// ---------------------------------------------------------------------------------
// Samplers

// Filter values encode min / mag / mip choices in bits: mip linear 0x1, mag linear
// 0x4, min linear 0x10, anisotropic 0x40 (with all three linear), comparison 0x80.
enum D3D10_FILTER : uint32_t {
    D3D10_FILTER_MIN_MAG_MIP_POINT = 0x00,
    D3D10_FILTER_MIN_MAG_POINT_MIP_LINEAR = 0x01,
    D3D10_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x04,
    D3D10_FILTER_MIN_POINT_MAG_MIP_LINEAR = 0x05,
    D3D10_FILTER_MIN_LINEAR_MAG_MIP_POINT = 0x10,
    D3D10_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x11,
    D3D10_FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14,
    D3D10_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
    D3D10_FILTER_ANISOTROPIC = 0x55,
    D3D10_FILTER_COMPARISON_MIN_MAG_MIP_POINT = 0x80,
    D3D10_FILTER_COMPARISON_MIN_MAG_POINT_MIP_LINEAR = 0x81,
    D3D10_FILTER_COMPARISON_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x84,
    D3D10_FILTER_COMPARISON_MIN_POINT_MAG_MIP_LINEAR = 0x85,
    D3D10_FILTER_COMPARISON_MIN_LINEAR_MAG_MIP_POINT = 0x90,
    D3D10_FILTER_COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x91,
    D3D10_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT = 0x94,
    D3D10_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR = 0x95,
    D3D10_FILTER_COMPARISON_ANISOTROPIC = 0xD5,
    D3D10_FILTER_TEXT_1BIT = 0x80000000u,
};

enum D3D10_TEXTURE_ADDRESS_MODE : uint32_t {
    D3D10_TEXTURE_ADDRESS_WRAP = 1,
    D3D10_TEXTURE_ADDRESS_MIRROR = 2,
    D3D10_TEXTURE_ADDRESS_CLAMP = 3,
    D3D10_TEXTURE_ADDRESS_BORDER = 4,
    D3D10_TEXTURE_ADDRESS_MIRROR_ONCE = 5,
};

struct D3D10_SAMPLER_DESC {
    D3D10_FILTER Filter;
    D3D10_TEXTURE_ADDRESS_MODE AddressU;
    D3D10_TEXTURE_ADDRESS_MODE AddressV;
    D3D10_TEXTURE_ADDRESS_MODE AddressW;
    float MipLODBias;
    uint32_t MaxAnisotropy;
    D3D10_COMPARISON_FUNC ComparisonFunc;
    float BorderColor[4];
    float MinLOD;
    float MaxLOD;
};

// Binding room per shader stage.
enum : uint32_t {
    D3D10_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT = 14,
    D3D10_COMMONSHADER_SAMPLER_SLOT_COUNT = 16,
    D3D10_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT = 128,
    D3D10_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT = 16,
    D3D10_IA_VERTEX_INPUT_STRUCTURE_ELEMENT_COUNT = 16,
    D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT = 8,
    D3D10_SO_BUFFER_SLOT_COUNT = 4,
    D3D10_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE = 16,
    // Four-component 32-bit vectors in one constant buffer (64 KiB).
    D3D10_REQ_CONSTANT_BUFFER_ELEMENT_COUNT = 4096,
};

// ---------------------------------------------------------------------------------
// Objects

class IUnknown {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0; // returns the remaining count; 0 destroys

protected:
    virtual ~IUnknown() = default;
};

class ID3D10Resource : public IUnknown {
public:
    virtual void GetType(D3D10_RESOURCE_DIMENSION* dimension) = 0;
};

class ID3D10Buffer : public ID3D10Resource {
public:
    virtual void GetDesc(D3D10_BUFFER_DESC* desc) = 0;
};

class ID3D10Texture1D : public ID3D10Resource {
public:
    virtual void GetDesc(D3D10_TEXTURE1D_DESC* desc) = 0;
};

// GetDesc reports MipLevels resolved (never 0).
class ID3D10Texture2D : public ID3D10Resource {
public:
    virtual void GetDesc(D3D10_TEXTURE2D_DESC* desc) = 0;
};

class ID3D10Texture3D : public ID3D10Resource {
public:
    virtual void GetDesc(D3D10_TEXTURE3D_DESC* desc) = 0;
};

class ID3D10View : public IUnknown {
public:
    // Hands out a new reference on the resource the view was made from.
    virtual void GetResource(ID3D10Resource** resource) = 0;
};

// GetDesc of a view reports the resolved description (format and dimension filled in
// when the view was created without a description).
class ID3D10ShaderResourceView : public ID3D10View {
public:
    virtual void GetDesc(D3D10_SHADER_RESOURCE_VIEW_DESC* desc) = 0;
};

class ID3D10RenderTargetView : public ID3D10View {
public:
    virtual void GetDesc(D3D10_RENDER_TARGET_VIEW_DESC* desc) = 0;
};

class ID3D10DepthStencilView : public ID3D10View {
public:
    virtual void GetDesc(D3D10_DEPTH_STENCIL_VIEW_DESC* desc) = 0;
};

class ID3D10VertexShader : public IUnknown {};
class ID3D10GeometryShader : public IUnknown {};
class ID3D10PixelShader : public IUnknown {};
class ID3D10InputLayout : public IUnknown {};

class ID3D10BlendState : public IUnknown {
public:
    virtual void GetDesc(D3D10_BLEND_DESC* desc) = 0;
};

class ID3D10DepthStencilState : public IUnknown {
public:
    virtual void GetDesc(D3D10_DEPTH_STENCIL_DESC* desc) = 0;
};

class ID3D10RasterizerState : public IUnknown {
public:
    virtual void GetDesc(D3D10_RASTERIZER_DESC* desc) = 0;
};

class ID3D10SamplerState : public IUnknown {
public:
    virtual void GetDesc(D3D10_SAMPLER_DESC* desc) = 0;
};

// The device. Creating calls return S_OK and one new reference in *out, or a failure
// code with *out set to null (and, on OpenGL, no GL error left behind). A null
// description pointer for a view makes a view of the whole resource in its own format.
// Binding calls copy what they are given; binding null empties a slot.
class ID3D10Device : public IUnknown {
public:
    // Resources and views
    virtual HRESULT CreateBuffer(const D3D10_BUFFER_DESC* desc, const D3D10_SUBRESOURCE_DATA* initialData,
                                 ID3D10Buffer** buffer) = 0;
    // initialData, when not null, holds one entry per subresource.
    virtual HRESULT CreateTexture1D(const D3D10_TEXTURE1D_DESC* desc, const D3D10_SUBRESOURCE_DATA* initialData,
                                    ID3D10Texture1D** texture) = 0;
    virtual HRESULT CreateTexture2D(const D3D10_TEXTURE2D_DESC* desc, const D3D10_SUBRESOURCE_DATA* initialData,
                                    ID3D10Texture2D** texture) = 0;
    virtual HRESULT CreateTexture3D(const D3D10_TEXTURE3D_DESC* desc, const D3D10_SUBRESOURCE_DATA* initialData,
                                    ID3D10Texture3D** texture) = 0;
    virtual HRESULT CreateShaderResourceView(ID3D10Resource* resource, const D3D10_SHADER_RESOURCE_VIEW_DESC* desc,
                                             ID3D10ShaderResourceView** view) = 0;
    virtual HRESULT CreateRenderTargetView(ID3D10Resource* resource, const D3D10_RENDER_TARGET_VIEW_DESC* desc,
                                           ID3D10RenderTargetView** view) = 0;
    virtual HRESULT CreateDepthStencilView(ID3D10Resource* resource, const D3D10_DEPTH_STENCIL_VIEW_DESC* desc,
                                           ID3D10DepthStencilView** view) = 0;
    // *numQualityLevels is 0 when the format cannot be multisampled with that count.
    virtual HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, uint32_t sampleCount,
                                                  uint32_t* numQualityLevels) = 0;

    // Shaders, from shader containers (shader_container.h) of the matching stage.
    virtual HRESULT CreateVertexShader(const void* bytecode, size_t length, ID3D10VertexShader** shader) = 0;
    virtual HRESULT CreateGeometryShader(const void* bytecode, size_t length, ID3D10GeometryShader** shader) = 0;
    // The geometry shader's outputs named by the entries are captured interleaved in
    // entry order; outputStreamStride (bytes, 0 = tightly packed) may add trailing room.
    virtual HRESULT CreateGeometryShaderWithStreamOutput(const void* bytecode, size_t length,
                                                         const D3D10_SO_DECLARATION_ENTRY* entries, uint32_t numEntries,
                                                         uint32_t outputStreamStride,
                                                         ID3D10GeometryShader** shader) = 0;
    virtual HRESULT CreatePixelShader(const void* bytecode, size_t length, ID3D10PixelShader** shader) = 0;

    // Layouts and state objects
    virtual HRESULT CreateInputLayout(const D3D10_INPUT_ELEMENT_DESC* elements, uint32_t numElements,
                                      const void* vertexShaderBytecode, size_t length, ID3D10InputLayout** layout) = 0;
    virtual HRESULT CreateBlendState(const D3D10_BLEND_DESC* desc, ID3D10BlendState** state) = 0;
    virtual HRESULT CreateDepthStencilState(const D3D10_DEPTH_STENCIL_DESC* desc, ID3D10DepthStencilState** state) = 0;
    virtual HRESULT CreateRasterizerState(const D3D10_RASTERIZER_DESC* desc, ID3D10RasterizerState** state) = 0;
    virtual HRESULT CreateSamplerState(const D3D10_SAMPLER_DESC* desc, ID3D10SamplerState** state) = 0;

    // Data. box == null replaces the whole subresource; for buffers the box's left and
    // right are byte offsets. rowPitch / depthPitch describe srcData (0 = packed).
    virtual void UpdateSubresource(ID3D10Resource* resource, uint32_t subresource, const D3D10_BOX* box,
                                   const void* srcData, uint32_t rowPitch, uint32_t depthPitch) = 0;
    virtual void CopyResource(ID3D10Resource* destination, ID3D10Resource* source) = 0;
    // Clears ignore every pipeline state (scissor, masks, viewport).
    virtual void ClearRenderTargetView(ID3D10RenderTargetView* view, const float color[4]) = 0;
    virtual void ClearDepthStencilView(ID3D10DepthStencilView* view, uint32_t clearFlags, float depth,
                                       uint8_t stencil) = 0;
    // The same within a rectangle of the view's level only (pixels, top-left origin,
    // clipped to the level), like the later interfaces' ClearView.
    virtual void ClearRenderTargetViewRect(ID3D10RenderTargetView* view, const float color[4],
                                           const D3D10_RECT& rect) = 0;
    virtual void ClearDepthStencilViewRect(ID3D10DepthStencilView* view, uint32_t clearFlags, float depth,
                                           uint8_t stencil, const D3D10_RECT& rect) = 0;

    // Shader stages
    virtual void VSSetShader(ID3D10VertexShader* shader) = 0;
    virtual void GSSetShader(ID3D10GeometryShader* shader) = 0;
    virtual void PSSetShader(ID3D10PixelShader* shader) = 0;
    virtual void VSSetConstantBuffers(uint32_t startSlot, uint32_t count, ID3D10Buffer* const* buffers) = 0;
    virtual void GSSetConstantBuffers(uint32_t startSlot, uint32_t count, ID3D10Buffer* const* buffers) = 0;
    virtual void PSSetConstantBuffers(uint32_t startSlot, uint32_t count, ID3D10Buffer* const* buffers) = 0;
    virtual void VSSetSamplers(uint32_t startSlot, uint32_t count, ID3D10SamplerState* const* samplers) = 0;
    virtual void GSSetSamplers(uint32_t startSlot, uint32_t count, ID3D10SamplerState* const* samplers) = 0;
    virtual void PSSetSamplers(uint32_t startSlot, uint32_t count, ID3D10SamplerState* const* samplers) = 0;
    virtual void VSSetShaderResources(uint32_t startSlot, uint32_t count, ID3D10ShaderResourceView* const* views) = 0;
    virtual void GSSetShaderResources(uint32_t startSlot, uint32_t count, ID3D10ShaderResourceView* const* views) = 0;
    virtual void PSSetShaderResources(uint32_t startSlot, uint32_t count, ID3D10ShaderResourceView* const* views) = 0;

    // Input assembler
    virtual void IASetInputLayout(ID3D10InputLayout* layout) = 0;
    virtual void IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY topology) = 0;
    virtual void IASetVertexBuffers(uint32_t startSlot, uint32_t count, ID3D10Buffer* const* buffers,
                                    const uint32_t* strides, const uint32_t* offsets) = 0;
    // format is DXGI_FORMAT_R16_UINT or DXGI_FORMAT_R32_UINT; offset in bytes.
    virtual void IASetIndexBuffer(ID3D10Buffer* buffer, DXGI_FORMAT format, uint32_t offset) = 0;

    // Stream output. An offset of 0xFFFFFFFF continues after what the buffer last received.
    virtual void SOSetTargets(uint32_t count, ID3D10Buffer* const* buffers, const uint32_t* offsets) = 0;

    // Rasterizer and output merger. Null state objects stand for the default states.
    virtual void RSSetState(ID3D10RasterizerState* state) = 0;
    virtual void RSSetViewports(uint32_t count, const D3D10_VIEWPORT* viewports) = 0;
    virtual void RSSetScissorRects(uint32_t count, const D3D10_RECT* rects) = 0;
    virtual void OMSetRenderTargets(uint32_t count, ID3D10RenderTargetView* const* views,
                                    ID3D10DepthStencilView* depthStencil) = 0;
    virtual void OMSetBlendState(ID3D10BlendState* state, const float blendFactor[4], uint32_t sampleMask) = 0;
    virtual void OMSetDepthStencilState(ID3D10DepthStencilState* state, uint32_t stencilRef) = 0;

    // Drawing
    virtual void Draw(uint32_t vertexCount, uint32_t startVertex) = 0;
    virtual void DrawInstanced(uint32_t vertexCountPerInstance, uint32_t instanceCount, uint32_t startVertex,
                               uint32_t startInstance) = 0;
    virtual void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) = 0;
    virtual void DrawIndexedInstanced(uint32_t indexCountPerInstance, uint32_t instanceCount, uint32_t startIndex,
                                      int32_t baseVertex, uint32_t startInstance) = 0;
    virtual void Flush() = 0;
};

class IDXGIAdapter : public IUnknown {};

class IDXGIFactory : public IUnknown {
public:
    // Adapters 0, 1, ... exist; past the last one the answer is DXGI_ERROR_NOT_FOUND.
    virtual HRESULT EnumAdapters(uint32_t index, IDXGIAdapter** adapter) = 0;
};

class IDXGISwapChain : public IUnknown {
public:
    // Buffer 0 is the back buffer (a render-target texture of the described size and
    // format). Other indices answer DXGI_ERROR_INVALID_CALL.
    virtual HRESULT GetBuffer(uint32_t index, ID3D10Texture2D** buffer) = 0;
    // Shows the back buffer; syncInterval 1 waits for a vertical blank, 0 does not.
    // In a window, a pass that writes the back buffer alone (one render target, no
    // depth-stencil view) draws straight into the window's framebuffer, so Present only
    // swaps; in that pass SV_Position counts rows from the bottom. Afterwards the back
    // buffer's picture is undefined, as with a discarding swap effect.
    virtual HRESULT Present(uint32_t syncInterval, uint32_t flags) = 0;
    virtual HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
};

// ---------------------------------------------------------------------------------
// Entry points

HRESULT CreateDXGIFactory(IDXGIFactory** factory);

// adapter may be null (the first adapter). desc->OutputWindow: an SDL_Window* made
// with SDL_WINDOW_OPENGL, or null for a headless device. Windowed 0 makes the window
// full screen on its display; the back buffer keeps the described size and is scaled
// to the window when presented.
HRESULT D3D10CreateDeviceAndSwapChain(IDXGIAdapter* adapter, D3D10_DRIVER_TYPE driverType, void* software,
                                      uint32_t flags, uint32_t sdkVersion, DXGI_SWAP_CHAIN_DESC* desc,
                                      IDXGISwapChain** swapChain, ID3D10Device** device);

// ---------------------------------------------------------------------------------
// Tools beyond the device interface, for tests, offline rendering and diagnostics.

// Reads one subresource of a texture (or a whole buffer) into data, tightly packed,
// rows in the interface's order (row 0 = top = first row uploaded). Depth formats
// read as 32-bit floats per texel (stencil is not read). Returns E_INVALIDARG for
// multisampled textures and unknown objects. The recording backend reads buffers
// (their last contents) only.
struct SubresourceLayout {
    uint32_t width = 0, height = 0, depth = 0;
    uint32_t rowPitch = 0, depthPitch = 0;
};
HRESULT ReadSubresource(ID3D10Device* device, ID3D10Resource* resource, uint32_t subresource,
                        std::vector<uint8_t>& data, SubresourceLayout* layout = nullptr);

// Reads the window's framebuffer back (RGBA8, rows top first), first drawing the back
// buffer into it exactly as Present does (flip and scaling included, no swap) unless
// the picture was drawn straight into it. E_INVALIDARG for a headless swap chain.
HRESULT ReadWindowPixels(IDXGISwapChain* swapChain, std::vector<uint8_t>& rgba, uint32_t* width, uint32_t* height);

// Switches a window's swap chain to the pipelined presentation of the CPU renderer:
// Present ends the frame with a fence and shows the frame before, which the renderer
// has finished meanwhile, through shared memory on an X connection of its own; the
// next frame's calls are issued while the last one is still rasterized and copied into
// the window. Each picture appears one Present later, in order. False, with the reason
// in *why, where it is not to be had (a headless or multisampled swap chain, a window
// of another size, a hardware renderer, no X11 shared memory): the swap stays. While
// pipelined, ReadWindowPixels reads the latest picture drawn (the one the next Present
// shows). The swap comes back by itself when the window changes size.
bool PipelinePresentation(IDXGISwapChain* swapChain, std::string* why);

struct DebugMessage {
    uint32_t source, type, id, severity; // the GL debug-output values
    bool isError;                        // a GL error (type GL_DEBUG_TYPE_ERROR, not a compiler message)
    std::string text;
};
// Routes the GL debug output of the device's context to callback (null turns it off).
// Synchronous: the callback runs inside the GL call that caused the message.
void SetDebugCallback(ID3D10Device* device, std::function<void(const DebugMessage&)> callback);

// Returns and clears the GL error flags of the device's context (0 when none).
uint32_t PollGLError(ID3D10Device* device);

// The compiler or linker log of the last shader creation that failed on this thread.
std::string GetLastShaderLog();

// Why the last D3D10CreateDeviceAndSwapChain on this thread failed ("" after success).
std::string GetLastDeviceError();

// Makes the device's GL context current on this thread (for tests calling GL directly).
void MakeCurrent(ID3D10Device* device);

// Waits until the device has carried out every call so far (nothing on the recording
// backend): for timing what a frame costs the renderer.
void Finish(ID3D10Device* device);

// Warm-up batches: the driver's shader compiles at first draw made on several threads.
// After BeginWarmUpBatch the device queues its clears, updates, copies and draws (each
// draw with what is bound for it) instead of carrying them out; creating calls and
// bindings work as always. RunWarmUpBatch closes the batch and carries the queue out on
// the device's context, in order, while up to `threads` worker threads, each with a
// headless context of its own, make the distinct queued draws from the last one
// backwards (with copies of everything the draw reads and writes, at one pixel), so
// the driver compiles its code for them in parallel; the device's context makes the
// draws no worker has begun and, for the ones a worker is making, waits for it and
// then finds the code in the driver's shader cache. The pictures are those of the same
// calls without a batch. progress, when given, is told on the calling thread, between
// queued calls, how many of the distinct draws are done; it may draw into the back
// buffer and present, nothing else: its calls are carried out amid the queue's, so
// it must not write what queued calls read (its constant buffers are its own).
// Present, Finish, ReadSubresource, ReadWindowPixels, PollGLError and MakeCurrent
// first carry out what is queued so far (on this thread alone). BeginWarmUpBatch
// returns false (and queues nothing) on the recording backend or while a batch is
// open. With threads 0 or no worker context, RunWarmUpBatch only carries the queue out.
struct WarmUpBatchStats {
    int draws = 0;             // draws queued
    int variants = 0;          // distinct draws among them (by program, formats and states)
    int threads = 0;    // worker contexts that ran
    int failed = 0;     // distinct draws a worker could not make (copies refused or a GL error)
    double seconds = 0; // closing the batch
};
bool BeginWarmUpBatch(ID3D10Device* device);
void RunWarmUpBatch(ID3D10Device* device, int threads, const std::function<void(int done, int total)>& progress,
                    WarmUpBatchStats* stats = nullptr);
// The worker threads a warm-up uses by default: NIMBRA_WARMUP_THREADS when set (0:
// none), otherwise none when Mesa's shader cache is switched off (the workers' code
// would not reach the device's context), otherwise one less than the processors the
// process may run on, at most 8.
int WarmUpThreads();

} // namespace NativeGL
