#pragma once
// Content reload while the production plays: the content folder is watched
// (inotify); a changed source is built again by the project's own tool for it, the
// way the build does, and what the tool writes replaces the resource in use in
// place (programs, textures, cube maps and camera paths, and the sync tracks when
// no editor is connected), so the music plays on. Tools run one at a time without
// a shell and without holding up a frame; a source that fails keeps the old
// resource, and its first error line stays up until the source builds again.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace Sync {
class EditorDevice;
}

namespace Nimbra {

// The content tools (program paths) and the fonts folder the scenes are made with.
struct ContentTools {
    std::string ShaderCompiler;
    std::string TextureGenerator;
    std::string SceneGenerator;
    std::string TrackExporter;
    std::string CameraExporter;
    std::string FontDir;
};

// The tools and the content folder of this build.
ContentTools BuiltContentTools();
std::string BuiltContentDir();

// One build step for a changed source: the tool's arguments with its outputs going
// to a staging folder, and where the outputs then go ("cache" or "syncdata" below the
// working folder).
struct ContentJob {
    std::string Source; // relative to the content folder, e.g. "shaders/blit.hlsl"
    std::vector<std::string> Command;
    std::string Target;
};

// The build steps a changed file needs, its path relative to the content folder
// (e.g. "shaders/common.hlsli": every program that includes it). Empty for files no
// step reads and for names that could leave the content folder. staging is the
// folder the tools write into.
std::vector<ContentJob> JobsForChange(const std::string& contentDir, const std::string& relative,
                                      const ContentTools& tools, const std::string& staging);

class ContentReloader {
public:
    // Builds into cache/ and syncdata/ of the working folder; editor (may be null)
    // receives track reloads.
    ContentReloader(std::string contentDir, ContentTools tools, Sync::EditorDevice* editor);
    ~ContentReloader();
    ContentReloader(const ContentReloader&) = delete;
    ContentReloader& operator=(const ContentReloader&) = delete;

    // Starts watching the content folders; false with the reason when it cannot.
    bool Start(std::string& error);

    // Once per frame: takes the change notices, starts the next queued build when
    // none runs, and swaps in what a finished one made. Never waits for a tool.
    // Returns true when something in use changed (the frame should be drawn again).
    bool Poll();

    // Queues the build of a changed file (relative to the content folder), as a
    // change notice does.
    void Changed(const std::string& relative);

    // A build is queued or running.
    bool IsBusy() const { return mChild > 0 || !mQueue.empty(); }
    // The first error line of the source that failed last and has not built since;
    // empty when every source built.
    std::string GetErrorLine() const;

    // Where reports go (default: standard error), one call per line.
    void SetLog(std::function<void(const std::string&)> log) { mLog = std::move(log); }

private:
    void readNotices();
    void startNext();
    bool finish(int status);
    bool swapIn(const ContentJob& job);
    void fail(const std::string& source, const std::string& text);
    void log(const std::string& line);

    std::string mContentDir;
    ContentTools mTools;
    Sync::EditorDevice* mEditor;
    std::string mStaging;
    int mNotify = -1;
    std::map<int, std::string> mWatches; // watch descriptor -> folder relative to the content folder
    std::vector<ContentJob> mQueue;
    ContentJob mRunning;
    pid_t mChild = -1;
    int mOutput = -1;                           // the running tool's standard error
    std::string mCaptured;                      // what it wrote there (bounded)
    std::map<std::string, std::string> mErrors; // source -> first error line
    std::string mLastFailed;
    std::function<void(const std::string&)> mLog;
};

} // namespace Nimbra
