#include "platform/MidiPlayer.h"

#include <fcntl.h>
#include <fluidsynth.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/Files.h"

namespace vellplatform {

MidiPlayer::~MidiPlayer() = default;

namespace {

// FluidSynth reports through a process-wide log hook; its last error or
// warning is kept (from whichever thread wrote it) to explain a failure.
std::mutex fluidLogLock;
std::string fluidLastMessage;

void KeepFluidMessage(int level, const char* message, void*)
{
    if (level > FLUID_WARN || !message)
        return;
    std::lock_guard<std::mutex> guard(fluidLogLock);
    fluidLastMessage = message;
}

void RouteFluidLog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            fluid_set_log_function(level, KeepFluidMessage, nullptr);
    });
}

std::string TakeFluidMessage()
{
    std::lock_guard<std::mutex> guard(fluidLogLock);
    std::string m;
    m.swap(fluidLastMessage);
    return m;
}

std::string WithFluidReason(const std::string& text)
{
    const std::string reason = TakeFluidMessage();
    return reason.empty() ? text + "." : text + " (FluidSynth: " + reason + ").";
}

// A MIDI file is small; anything beyond this is not one worth playing.
constexpr off_t kMaxMidiFileSize = 16 * 1024 * 1024;

// The file's bytes, read without following a link in its last component.
std::vector<char> ReadMidiFile(const std::string& fileName)
{
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw EMCIDeviceError("Cannot open the MIDI file \"" + fileName + "\": " + std::strerror(errno) + ".");
    struct stat st {};
    std::vector<char> data;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxMidiFileSize) {
        ::close(fd);
        throw EMCIDeviceError("\"" + fileName + "\" is not a MIDI file that can be played.");
    }
    data.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    data.resize(done);
    // FluidSynth skips a file it cannot parse without saying so to its
    // caller; refuse what is plainly no standard MIDI file here instead.
    if (data.size() < 14 || std::memcmp(data.data(), "MThd", 4) != 0)
        throw EMCIDeviceError("\"" + fileName + "\" is not a MIDI file.");
    return data;
}

std::string SoundFontMissingText()
{
    std::string tried;
    for (const std::string& c : SoundFontCandidates())
        tried += (tried.empty() ? "" : ", ") + c;
    return "No General MIDI soundfont was found (looked for " + tried +
           "); install the Debian package timgm6mb-soundfont.";
}

// A synthesizer with the soundfont loaded, for either output. Owns what it makes.
struct Synth {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;

    Synth() = default;
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;
    ~Synth() { Release(); }

    // "" when ready, else the reason.
    std::string Start(const std::string& soundFont, bool toFile, const std::string& fileName = {})
    {
        RouteFluidLog();
        TakeFluidMessage();
        settings = new_fluid_settings();
        if (!settings)
            return WithFluidReason("The synthesizer's settings could not be made");
        if (toFile) {
            fluid_settings_setstr(settings, "audio.file.name", fileName.c_str());
            fluid_settings_setstr(settings, "audio.file.type", "wav");
            fluid_settings_setstr(settings, "player.timing-source", "sample");
            fluid_settings_setint(settings, "synth.lock-memory", 0);
        }
        // The large soundfont loads its samples as notes need them.
        fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
        synth = new_fluid_synth(settings);
        if (!synth)
            return WithFluidReason("The synthesizer could not be started");
        if (fluid_synth_sfload(synth, soundFont.c_str(), 1) == FLUID_FAILED)
            return WithFluidReason("The soundfont \"" + soundFont + "\" could not be loaded");
        return {};
    }

    void Release()
    {
        if (synth)
            delete_fluid_synth(synth);
        synth = nullptr;
        if (settings)
            delete_fluid_settings(settings);
        settings = nullptr;
    }
};

// ---- the FluidSynth player ----

// Everything the player's thread owns and shares with the caller. Kept alive
// by both sides, so a thread that stopped answering can be left behind safely.
struct PlayerState {
    enum class Op { Play, Playing, Stop, Close, Quit };
    struct Request {
        uint64_t id = 0;
        Op op = Op::Quit;
        std::vector<char> data;
    };
    struct Answer {
        uint64_t id = 0;
        bool playing = false;
        std::string error;
    };

    std::mutex lock;
    std::condition_variable changed;
    std::deque<Request> requests;
    std::optional<Answer> answer;
    bool finished = false;

    // Owned by the thread alone.
    Synth engine;
    fluid_audio_driver_t* driver = nullptr;
    fluid_player_t* player = nullptr;

    void Run();
    Answer Handle(const Request& r);
    std::string StartEngine();
    void DropPiece();
    void ReleaseAll();
};

std::string PlayerState::StartEngine()
{
    const std::string soundFont = FindSoundFont();
    if (soundFont.empty())
        return SoundFontMissingText();
    std::string error = engine.Start(soundFont, false);
    if (error.empty()) {
        // The audio driver is FluidSynth's default choice; without a sound
        // server or device it fails at once rather than waiting.
        driver = new_fluid_audio_driver(engine.settings, engine.synth);
        if (!driver)
            error = WithFluidReason("No audio output could be opened");
    }
    if (!error.empty())
        engine.Release();  // the next Play tries again, a sound server may have started since
    return error;
}

void PlayerState::DropPiece()
{
    if (!player)
        return;
    fluid_player_stop(player);
    delete_fluid_player(player);
    player = nullptr;
    if (engine.synth)
        fluid_synth_all_sounds_off(engine.synth, -1);
}

void PlayerState::ReleaseAll()
{
    DropPiece();
    if (driver)
        delete_fluid_audio_driver(driver);
    driver = nullptr;
    engine.Release();
}

PlayerState::Answer PlayerState::Handle(const Request& r)
{
    Answer a;
    a.id = r.id;
    switch (r.op) {
    case Op::Play: {
        if (!driver) {
            a.error = StartEngine();
            if (!a.error.empty())
                return a;
        }
        DropPiece();
        // A piece starts from the General MIDI defaults, not from the
        // instruments and controllers the last one left behind.
        fluid_synth_system_reset(engine.synth);
        TakeFluidMessage();
        player = new_fluid_player(engine.synth);
        if (!player) {
            a.error = WithFluidReason("The MIDI player could not be made");
            return a;
        }
        if (fluid_player_add_mem(player, r.data.data(), r.data.size()) != FLUID_OK ||
            fluid_player_play(player) != FLUID_OK) {
            a.error = WithFluidReason("The MIDI file could not be played");
            DropPiece();
            return a;
        }
        a.playing = true;
        return a;
    }
    case Op::Playing:
        a.playing = player && fluid_player_get_status(player) == FLUID_PLAYER_PLAYING;
        return a;
    case Op::Stop:
        if (player) {
            fluid_player_stop(player);
            fluid_synth_all_sounds_off(engine.synth, -1);
        }
        return a;
    case Op::Close:
        DropPiece();
        return a;
    case Op::Quit:
        ReleaseAll();
        return a;
    }
    return a;
}

void PlayerState::Run()
{
    for (;;) {
        Request r;
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return !requests.empty(); });
            r = std::move(requests.front());
            requests.pop_front();
        }
        Answer a;
        try {
            a = Handle(r);
        } catch (const std::exception& e) {
            a.id = r.id;
            a.error = e.what();
        }
        std::lock_guard<std::mutex> guard(lock);
        answer = std::move(a);
        if (r.op == Op::Quit)
            finished = true;
        changed.notify_all();
        if (r.op == Op::Quit)
            return;
    }
}

class FluidMidiPlayer final : public MidiPlayer {
public:
    FluidMidiPlayer()
    {
        // A JACK client would otherwise try to start a JACK server of its own.
        ::setenv("JACK_NO_START_SERVER", "1", 0);
    }
    ~FluidMidiPlayer() override
    {
        if (!thread_.joinable())
            return;
        if (!stuck_ && Call(PlayerState::Op::Quit, {}, kQuickAnswer)) {
            thread_.join();
        } else {
            // A thread that stopped answering is left behind with its state
            // rather than holding up the program's exit.
            thread_.detach();
        }
    }

    void Play(const std::string& fileName) override
    {
        std::vector<char> data = ReadMidiFile(fileName);
        const auto a = Call(PlayerState::Op::Play, std::move(data), kStartAnswer);
        if (!a)
            throw EMCIDeviceError(NotAnsweringText());
        if (!a->error.empty())
            throw EMCIDeviceError(a->error);
    }
    bool Playing() override
    {
        if (!thread_.joinable() || stuck_)
            return false;
        const auto a = Call(PlayerState::Op::Playing, {}, kQuickAnswer);
        return a && a->playing;
    }
    void Stop() override
    {
        if (thread_.joinable() && !stuck_)
            Call(PlayerState::Op::Stop, {}, kQuickAnswer);
    }
    void Close() override
    {
        if (thread_.joinable() && !stuck_)
            Call(PlayerState::Op::Close, {}, kQuickAnswer);
    }

private:
    // Loading the large soundfont and opening the sound system take well
    // under a second on an ordinary machine; these bounds only catch a
    // sound system that hangs.
    static constexpr std::chrono::seconds kStartAnswer{15};
    static constexpr std::chrono::seconds kQuickAnswer{3};

    static std::string NotAnsweringText()
    {
        return "The MIDI player does not answer; the sound system may be busy or hung.";
    }

    std::optional<PlayerState::Answer> Call(PlayerState::Op op, std::vector<char> data,
                                            std::chrono::seconds timeout)
    {
        if (stuck_)
            return std::nullopt;
        if (!thread_.joinable()) {
            state_ = std::make_shared<PlayerState>();
            thread_ = std::thread([s = state_] { s->Run(); });
        }
        const uint64_t id = ++lastId_;
        std::unique_lock<std::mutex> guard(state_->lock);
        state_->answer.reset();
        state_->requests.push_back({id, op, std::move(data)});
        state_->changed.notify_all();
        const bool answered = state_->changed.wait_for(
            guard, timeout, [&] { return state_->answer && state_->answer->id == id; });
        if (!answered) {
            stuck_ = true;
            return std::nullopt;
        }
        return state_->answer;
    }

    std::shared_ptr<PlayerState> state_;
    std::thread thread_;
    uint64_t lastId_ = 0;
    bool stuck_ = false;
};

std::mutex serviceLock;
std::mutex soundFontLock;
std::vector<std::string> soundFontOverride;
std::unique_ptr<FluidMidiPlayer> fluidPlayer;
MidiPlayer* replacement = nullptr;

}  // namespace

MidiPlayer& MidiPlayerService()
{
    std::lock_guard<std::mutex> guard(serviceLock);
    if (replacement)
        return *replacement;
    if (!fluidPlayer)
        fluidPlayer = std::make_unique<FluidMidiPlayer>();
    return *fluidPlayer;
}

MidiPlayer* SetMidiPlayer(MidiPlayer* player)
{
    std::lock_guard<std::mutex> guard(serviceLock);
    MidiPlayer* before = replacement;
    replacement = player;
    return before;
}

void ShutdownMidiPlayer()
{
    std::unique_ptr<FluidMidiPlayer> ending;
    {
        std::lock_guard<std::mutex> guard(serviceLock);
        ending.swap(fluidPlayer);
    }
}

std::vector<std::string> SoundFontCandidates()
{
    std::lock_guard<std::mutex> guard(soundFontLock);
    if (!soundFontOverride.empty())
        return soundFontOverride;
    return {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2"};
}

void SetSoundFontCandidates(const std::vector<std::string>& candidates)
{
    std::lock_guard<std::mutex> guard(soundFontLock);
    soundFontOverride = candidates;
}

std::string FindSoundFont()
{
    for (const std::string& c : SoundFontCandidates())
        if (FileExists(c))
            return c;
    return {};
}

void RenderMidiToWave(const std::string& midiFile, const std::string& waveFile, const std::string& soundFont,
                      int maxSeconds)
{
    const std::vector<char> data = ReadMidiFile(midiFile);
    const std::string font = soundFont.empty() ? FindSoundFont() : soundFont;
    if (font.empty())
        throw EMCIDeviceError(SoundFontMissingText());
    // Rendered under a hidden temporary name beside the target and renamed
    // over it when complete, so a failed render leaves an older file as it was.
    std::optional<ReplacementFile> out;
    try {
        out.emplace(waveFile);
    } catch (const EStreamError& e) {
        throw EMCIDeviceError("The WAV file \"" + waveFile + "\" could not be written: " + e.Message());
    }

    Synth s;
    std::string error = s.Start(font, true, out->TempPath());
    if (!error.empty())
        throw EMCIDeviceError(error);
    fluid_player_t* player = new_fluid_player(s.synth);
    if (!player || fluid_player_add_mem(player, data.data(), data.size()) != FLUID_OK ||
        fluid_player_play(player) != FLUID_OK) {
        error = WithFluidReason("The MIDI file \"" + midiFile + "\" could not be played");
        if (player)
            delete_fluid_player(player);
        throw EMCIDeviceError(error);
    }
    fluid_file_renderer_t* renderer = new_fluid_file_renderer(s.synth);
    if (!renderer) {
        error = WithFluidReason("The WAV file \"" + waveFile + "\" could not be written");
        delete_fluid_player(player);
        throw EMCIDeviceError(error);
    }
    // A bound on the length, so a file that never ends cannot run forever
    // (64 frames a block at 44100 Hz), then half a second for the last notes
    // to fade.
    int64_t blocks = 0;
    bool ok = true;
    const int64_t maxBlocks = static_cast<int64_t>(std::max(0, maxSeconds)) * 44100 / 64;
    while (fluid_player_get_status(player) == FLUID_PLAYER_PLAYING && blocks++ < maxBlocks)
        if (fluid_file_renderer_process_block(renderer) != FLUID_OK) {
            ok = false;
            break;
        }
    for (int i = 0; ok && i < 44100 / 2 / 64; ++i)
        ok = fluid_file_renderer_process_block(renderer) == FLUID_OK;
    const int renderErrno = errno;
    delete_fluid_file_renderer(renderer);
    fluid_player_stop(player);
    delete_fluid_player(player);
    s.Release();
    if (!ok)
        throw EMCIDeviceError(
            "The WAV file \"" + waveFile + "\" could not be written: " + std::strerror(renderErrno) + ".");
    try {
        out->Commit();
    } catch (const EStreamError& e) {
        throw EMCIDeviceError("The WAV file \"" + waveFile + "\" could not be written: " + e.Message());
    }
}

}  // namespace vellplatform
