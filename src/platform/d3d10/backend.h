// Entry points of the recording backend that the public entry points dispatch to.
#pragma once

#include <vector>

#include "platform/d3d10/d3d10.h"
#include "platform/d3d10/recording.h"

namespace NativeGL {

HRESULT RecordingCreateDXGIFactory(Recorder& recorder, IDXGIFactory** factory);
HRESULT RecordingCreateDeviceAndSwapChain(Recorder& recorder, IDXGIAdapter* adapter, D3D10_DRIVER_TYPE driverType,
                                          uint32_t flags, uint32_t sdkVersion, const DXGI_SWAP_CHAIN_DESC* desc,
                                          IDXGISwapChain** swapChain, ID3D10Device** device);
// E_INVALIDARG when device is not a recording device.
HRESULT RecordingReadSubresource(ID3D10Device* device, ID3D10Resource* resource, uint32_t subresource,
                                 std::vector<uint8_t>& data, SubresourceLayout* layout);

// Why the last device creation on this thread failed.
void SetLastDeviceError(std::string error);

} // namespace NativeGL
