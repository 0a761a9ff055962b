// What the start-up bar costs: the production's window (1280 x 720) and device are
// set up as the player sets them up, then the bar is shown N times (each a clear of
// the window, two small passes and a swap, without the player's pacing), and the
// median time per showing is printed with what it adds to a start-up of the given
// length at the player's pacing (one showing every LoadingBar::ShowInterval).
// Needs a display (DISPLAY, e.g. an Xvfb server).
//
//   loadingbar_bench [--shows N] [--startup SECONDS] [--run-dir DIR]

#include "app/counter.h"
#include "app/entry.h"
#include "app/production.h"
#include "ostra/globals.h"
#include "quor/messagebox.h"
#include "quor/window.h"
#include "rastel/device.h"
#include "timing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int benchMain(const Nimbra::Arguments& args)
{
    int shows = 50;
    double startup = 2.0;
    std::string runDir = NIMBRA_RUN_DIR;
    for (int i = 1; i + 1 < args.Count(); i += 2) {
        const std::string key = Quor::NarrowString(args[i]).GetData();
        const std::string value = Quor::NarrowString(args[i + 1]).GetData();
        if (key == "--shows")
            shows = std::max(1, std::atoi(value.c_str()));
        else if (key == "--startup")
            startup = std::max(0.1, std::atof(value.c_str()));
        else if (key == "--run-dir")
            runDir = value;
    }
    std::filesystem::current_path(runDir);
    Ostra::Window =
        Quor::Window::Create(Ostra::ScreenSize.x, Ostra::ScreenSize.y, Quor::String("Nimbra"), &Ostra::EventQueue);
    Ostra::Device = Rastel::CreateGraphicsDevice(Ostra::Window, false, 0, 1, 0);
    Nimbra::SetupEngine();
    Nimbra::LoadingBar bar;
    bar.Show(0, 1); // the first showing loads and compiles its program
    std::vector<double> ms;
    for (int i = 0; i < shows; ++i) {
        const double start = BenchSupport::Seconds();
        bar.Show(i + 1, i + 1); // the last step always shows
        ms.push_back((BenchSupport::Seconds() - start) * 1e3);
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double showings = startup / Nimbra::LoadingBar::ShowInterval + 2.0;
    std::printf("start-up bar at %dx%d: %d showings, median %.2f ms (min %.2f, max %.2f); over a %.1f s start-up "
                "%.0f showings add %.1f ms (%.1f %%)\n",
                Ostra::ScreenSize.x, Ostra::ScreenSize.y, shows, median, ms.front(), ms.back(), startup, showings,
                showings * median, 100.0 * showings * median * 1e-3 / startup);
    return 0;
}

int errorToStderr(const Quor::MessageBoxRequest& r)
{
    std::fprintf(stderr, "loadingbar_bench: %s\n", r.Message.GetData());
    return Quor::MessageBoxResultOK;
}

} // namespace

int main(int argc, char** argv)
{
    Quor::SetMessageBoxBackend(errorToStderr);
    return Nimbra::LibraryEntry(argc, argv, benchMain);
}
