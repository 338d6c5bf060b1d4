// The previewer's costs: one screen drawn at 800 by 600 (what every
// keystroke in the editor pays), the panel's gradient, and a preview index
// built from a synthetic archive of 800 levels.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "editor/ZarniPreview.h"
#include "editor/ffctrl.h"
#include "editor/quenlith.h"
#include "editor/zarniindex.h"
#include "gamedata/ff7edit.h"
#include "platform/Cpu.h"
#include "tests/fixtures/FieldBuilder.h"
#include "tests/fixtures/GameArchive.h"
#include "tests/fixtures/LgpBuilder.h"

namespace {

// The tags, CRLF breaks, tab and accented bytes give the splitter a bit of everything to parse.
// The literal is broken after the last \xE9 because a hex escape takes every hex digit that
// follows: joined to the next "e" it would read as \xE9e, which does not fit in a char. The
// closing full stop is the character the keystroke benchmark changes.
const std::string kSpeech = "Hey, [Code:Cyan]newcomer[Code:White]! You're one of those SOLDIER types, ain't ya?\r\n"
                            "[Code:Red]AVALANCHE[Code:White] don't need no mercenaries, so don't go gettin'\r\n"
                            "any ideas. We'll be at the Seventh Heaven in the slums.\r\n"
                            "[Choice]Caf\xE9 au lait\t[Choice]Cr\xE8me br\xFBl\xE9"
                            "e\r\n"
                            "[NewScreen]\r\n"
                            "Second screen: [Code:Green]green[Code:Yellow] yellow[Code:Purple] purple.";

struct PreviewWindow {
    // A QApplication must exist before this runs, as for any Qt widget. Showing the window and
    // draining the event queue here gets the first show and resize handling over with before a
    // timed loop starts.
    PreviewWindow()
    {
        preview = std::make_unique<TZarniPreview>();
        preview->resize(800, 600);
        preview->show();
        QCoreApplication::processEvents();
    }
    std::unique_ptr<TZarniPreview> preview;
};

void BM_RenderPreviewScreen800x600(benchmark::State& state)
{
    PreviewWindow w;
    // Splitting once, ahead of the loop, leaves only the drawing in the measured time. The
    // keystroke benchmark below times both.
    w.preview->SplitPreviewScreens("Barret", kSpeech, true);
    for (auto _ : state) {
        w.preview->RenderPreview();
        // constBits reads the pixels without detaching the image; bits could make a deep copy of a
        // shared one and add that to the time.
        benchmark::DoNotOptimize(w.preview->FFPanel->Canvas().constBits());
    }
}
BENCHMARK(BM_RenderPreviewScreen800x600)->Unit(benchmark::kMicrosecond);

// What one keystroke costs: the split of the whole text and the redraw.
void BM_KeystrokeSplitAndRender800x600(benchmark::State& state)
{
    PreviewWindow w;
    std::string text = kSpeech;
    for (auto _ : state) {
        // Flips the last character between "." and "!", so each pass gets a text that differs from
        // the one before but has the same length. An unchanged text could let a shortcut hide the
        // real cost.
        text.back() = text.back() == '.' ? '!' : '.';
        w.preview->SplitPreviewScreens("Barret", text, true);
    }
}
BENCHMARK(BM_KeystrokeSplitAndRender800x600)->Unit(benchmark::kMicrosecond);

void BM_GradientComputed800x600(benchmark::State& state)
{
    QImage img(800, 600, QImage::Format_RGB32);
    for (auto _ : state) {
        // Without this reset, passes after the first could be answered from the cache instead of
        // computing the gradient.
        ResetGradientCache();
        FillGradient4(img, 800, 600, DefaultCornerColors);
        benchmark::DoNotOptimize(img.constBits());
    }
}
BENCHMARK(BM_GradientComputed800x600)->Unit(benchmark::kMicrosecond);

void BM_PanelRebuild800x600(benchmark::State& state)
{
    // The panel is never shown. Rebuild is called directly and the gradient cache is left alone,
    // so this is the cost of a repeated rebuild, not of a first one.
    TFFPanel panel;
    panel.resize(800, 600);
    panel.SetBorder(true);
    for (auto _ : state)
        panel.Rebuild();
}
BENCHMARK(BM_PanelRebuild800x600)->Unit(benchmark::kMicrosecond);

// A synthetic FLEVEL.LGP of 800 levels of twelve texts each.
class Archive800 {
public:
    Archive800()
    {
        lgpfixture::LgpBuilder b;
        for (int level = 0; level < 800; ++level) {
            FieldBuilder f;
            std::vector<std::string> strings;
            for (int i = 0; i < 12; ++i)
                strings.push_back(ExampleSentence(level + i));
            strings.push_back(FieldBuilder::Game("Barret\xE7\xB2Move it, now! We've got no time.\xB3"));
            f.Strings(strings);
            const std::vector<uint8_t> lzs = f.Build().Lzs();
            b.Add("lvl" + std::to_string(level), std::string(lzs.begin(), lzs.end()));
        }
        path_ = dir_.File("FLEVEL.LGP");
        b.WriteTo(path_);
    }
    // The reference points into this object, so the archive has to outlive its use.
    const std::string& Path() const { return path_; }

private:
    lgpfixture::LgpTempDir dir_;
    std::string path_;
};

void BM_BuildIndex800Levels(benchmark::State& state)
{
    // Both settings are process-wide, so they are made here rather than left to whichever
    // benchmark ran earlier; a filtered run may start with this one.
    UseInProcessTextFunctions();
    TextFactor = 13;
    const Archive800 archive;
    size_t lines = 0;
    for (auto _ : state) {
        const TStringList index = BuildPreviewIndex(archive.Path());
        lines = size_t(index.Count());
    }
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_BuildIndex800Levels)->Unit(benchmark::kMillisecond);

// A whole-archive pass over a game-sized FLEVEL.LGP (730 levels of 50 to
// 400 KB, tests/fixtures/GameArchive.h): every level read, decoded and
// measured, on 1 thread and on one per usable processor. Wall-clock time; the
// CPU column is the whole process's, so what the threads cost beside the work
// shows.
const std::string& GameArchivePath()
{
    // The library calls a benchmark function several times while it settles the iteration count,
    // and again for each argument. The static initialiser runs on the first call only, so the
    // large archive is not rewritten each time.
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        // An unset and an empty TMPDIR both fall back to /tmp. With TMPDIR=/var/tmp the file
        // becomes /var/tmp/vell_preview_bench/FLEVEL.LGP.
        const std::filesystem::path folder
            = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "vell_preview_bench";
        std::filesystem::create_directories(folder);
        const std::string file = (folder / "FLEVEL.LGP").string();
        WriteGameArchive(file);
        return file;
    }();
    return path;
}

void BM_BuildIndexGameArchive(benchmark::State& state)
{
    UseInProcessTextFunctions();
    TextFactor = 13;
    const std::string& archive = GameArchivePath();
    size_t lines = 0;
    for (auto _ : state) {
        const TStringList index = BuildPreviewIndex(archive, {}, {}, unsigned(state.range(0)));
        lines = size_t(index.Count());
    }
    state.counters["lines"] = double(lines);
    // Counts the stored, compressed size of the archive, once per pass. As the benchmark uses real
    // time, the rate is per second of wall clock.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(std::filesystem::file_size(archive)));
}
BENCHMARK(BM_BuildIndexGameArchive)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(vellplatform::UsableCpuCount())
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace
