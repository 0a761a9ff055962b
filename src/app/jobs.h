#pragma once
// --jobs: one range rendered by several processes of this program at once, each with
// its share of the processor cores, the range divided into chunks (--chunk) that
// every process renders in time order, jumping over the others' chunks without
// drawing them. A video is put together from the segments (--join) at the end; PNG
// frames go straight into their folder.

#include <string>
#include <vector>

#include "app/frameschedule.h"
#include "app/renderoptions.h"

namespace Nimbra {

// Frames of a range below which one process renders it alone: starting a process
// costs about as much as this many frames.
constexpr long MinFramesPerJob = 600;

// The processor cores this process may run on (its affinity), at least 1.
int AvailableCores();
// The number of processes for a range: the one given (at most one per frame), or for
// 0 one for every three cores (the best measured), with at least MinFramesPerJob
// frames each.
int ChooseJobs(const RenderOptions& options, long frames, int cores);
// The number of chunks a range of frames is divided into for jobs processes: parts of
// about chunkFrames frames (RenderOptions::ChunkFrames), at least one per process,
// whatever the number of processes beyond that, so that a run continued with another
// --jobs can still use the segments already finished.
int JobChunkCount(long frames, int jobs, long chunkFrames);
// The cores (LP_NUM_THREADS) of process index of jobs: an equal share, the first
// ones taking the remainder; at least 1.
int CoreShare(int cores, int jobs, int index);
// The command-line arguments of one process: the options that decide the frames and
// their encoding, written out exactly, the listed chunks of count and the output.
std::vector<std::string> JobArguments(const RenderOptions& options, const std::vector<int>& chunks, int count,
                                      const std::string& output, int progressFd);
// The folder of a video's segments while --jobs renders it: "FILE.parts".
std::string JobPartsFolder(const RenderOptions& options);

// Renders the range of options in jobs processes of the program at path program,
// shows the progress of the whole, joins a video's segments and removes them.
// Ctrl+C stops every process; the finished segments are kept, and the same command
// later renders only the rest. Returns the exit status (0, 1 after a failure, 130
// after an interruption).
int RunJobs(const RenderOptions& options, int jobs, const std::string& program);

} // namespace Nimbra
