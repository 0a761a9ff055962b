#pragma once
// The offline renderer's working folder.

#include <string>

#include "app/renderoptions.h"

namespace Nimbra {

// Prepares the working folder and enters it: the run folder itself, or, with track
// or camera overrides, a temporary folder that links cache/ and music.mp3 and holds
// a syncdata/ with the overridden files written in; removed again on destruction.
class RunFolder {
public:
    explicit RunFolder(const RenderOptions& options);
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const std::string& GetTemporaryPath() const { return mTemporary; }

private:
    std::string mPrevious;
    std::string mTemporary;
};

} // namespace Nimbra
