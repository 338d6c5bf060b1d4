/*
 * Turns a WAV image in memory into 16-bit samples and plays them through the default audio output.
 * DecodeWave lets libsndfile read a MemoryFile through five callbacks; PlayWave copies the result
 * into pcm_, which buffer_ feeds to a QAudioSink. A sound ends by the sink going idle or stopping,
 * by StopWave, or by the guard timer, and these paths meet in Finish, which announces the end
 * once. playing_ and sink_ carry the state between them.
 */
#include "tools/SoundOutput.h"

#include <sndfile.h>

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QEventLoop>
#include <QMediaDevices>
#include <algorithm>
#include <cstring>

#include "base/DebugLog.h"
#include "base/VellExceptions.h"

namespace {

// A read-only file in memory for libsndfile's virtual-file interface.
struct MemoryFile {
    // Borrowed, not copied: the vector behind it must outlive the libsndfile handle.
    const uint8_t* data = nullptr;
    sf_count_t size = 0;
    sf_count_t pos = 0;
};

sf_count_t MemLength(void* user) { return static_cast<MemoryFile*>(user)->size; }

// SEEK_SET leaves base at 0. With size 100, SEEK_END and -10 give 90. A target before the start
// fails without moving; one beyond the end is accepted, and MemRead then returns 0.
sf_count_t MemSeek(sf_count_t offset, int whence, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR)
        base = f->pos;
    else if (whence == SEEK_END)
        base = f->size;
    const sf_count_t to = base + offset;
    if (to < 0)
        return -1;
    f->pos = to;
    return f->pos;
}

sf_count_t MemRead(void* ptr, sf_count_t count, void* user)
{
    auto* f = static_cast<MemoryFile*>(user);
    if (count <= 0 || f->pos >= f->size)
        return 0;
    // Clips the read at the end: 32 bytes wanted at position 90 of 100 give 10.
    const sf_count_t n = std::min(count, f->size - f->pos);
    std::memcpy(ptr, f->data + f->pos, static_cast<size_t>(n));
    f->pos += n;
    return n;
}

sf_count_t MemWrite(const void*, sf_count_t, void*) { return 0; }

sf_count_t MemTell(void* user) { return static_cast<MemoryFile*>(user)->pos; }

}  // namespace

TDecodedWave DecodeWave(const std::vector<uint8_t>& wave)
{
    MemoryFile file{wave.data(), static_cast<sf_count_t>(wave.size()), 0};
    // The callbacks must stand in the order of the SF_VIRTUAL_IO members: length, seek, read,
    // write, tell.
    SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
    SF_INFO info{};
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (!sf)
        throw EFF7Error(std::string("The sound cannot be decoded: ") + sf_strerror(nullptr));
    TDecodedWave out;
    out.channels = info.channels;
    out.sampleRate = info.samplerate;
    // Checked before the channel count sizes the chunk buffer.
    if (info.channels <= 0 || info.channels > 8 || info.samplerate <= 0) {
        sf_close(sf);
        throw EFF7Error("The sound cannot be decoded: unusable channel count or sample rate");
    }
    // Read in pieces until the data ends rather than trusting the frame
    // count of the header, and never beyond the cap.
    std::vector<int16_t> chunk(size_t(4096) * size_t(info.channels));
    while (out.samples.size() < kMaxDecodedSamples) {
        // Counts frames, not samples: 4096 stereo frames fill 8192 values.
        const sf_count_t frames = sf_readf_short(sf, chunk.data(), 4096);
        if (frames <= 0)
            break;
        const size_t n = std::min(size_t(frames) * size_t(info.channels), kMaxDecodedSamples - out.samples.size());
        out.samples.insert(out.samples.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    }
    sf_close(sf);
    return out;
}

QtWavePlayer::QtWavePlayer(QObject* parent) : QObject(parent)
{
    guard_.setSingleShot(true);
    connect(&guard_, &QTimer::timeout, this, [this] { StopWave(); });
}

QtWavePlayer::~QtWavePlayer()
{
    // No end is announced here. The sink must go now, because buffer_ and pcm_ are destroyed
    // before QObject deletes its children, and the sink reads from them.
    guard_.stop();
    if (sink_) {
        sink_->disconnect(this);
        sink_->stop();
        delete sink_;
        sink_ = nullptr;
    }
}

void QtWavePlayer::PlayWave(const std::vector<uint8_t>& wave, bool wait)
{
    StopWave();
    const TDecodedWave decoded = DecodeWave(wave);
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        throw EFF7Error(kNoAudioOutput);

    QAudioFormat format;
    format.setSampleRate(decoded.sampleRate);
    format.setChannelCount(decoded.channels);
    format.setSampleFormat(QAudioFormat::Int16);

    // A deep copy, since decoded dies on return while the sink may still be playing.
    pcm_ = QByteArray(reinterpret_cast<const char*>(decoded.samples.data()),
                      static_cast<qsizetype>(decoded.samples.size() * sizeof(int16_t)));
    // QBuffer ignores setData while it is open.
    buffer_.close();
    buffer_.setData(pcm_);
    buffer_.open(QIODevice::ReadOnly);

    sink_ = new QAudioSink(device, format, this);
    connect(sink_, &QAudioSink::stateChanged, this, [this] { SinkStateChanged(); });
    // Set before start(), because Finish announces an end only while this is true.
    playing_ = true;
    sink_->start(&buffer_);
    if (sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState) {
        DebugLogWrite(std::string("Audio output failed to start (error ") + std::to_string(int(sink_->error())) + ")");
        playing_ = false;
        sink_->disconnect(this);
        sink_->deleteLater();
        sink_ = nullptr;
        throw EFF7Error(kNoAudioOutput);
    }
    // 88200 frames at 44100 Hz last 2000 ms, so the guard fires after 4000 ms.
    const int64_t ms = decoded.sampleRate ? decoded.Frames() * 1000 / decoded.sampleRate : 0;
    guard_.start(static_cast<int>(std::min<int64_t>(ms + 2000, INT32_MAX)));
    if (wait && playing_) {
        QEventLoop loop;
        connect(this, &QtWavePlayer::PlayingEnded, &loop, &QEventLoop::quit);
        // Once the end has been announced nothing would quit the loop, so it runs only while the
        // sound still plays.
        if (playing_)
            loop.exec();
    }
}

void QtWavePlayer::StopWave()
{
    if (!sink_)
        return;
    // Disconnected first, so that stop() cannot re-enter SinkStateChanged.
    sink_->disconnect(this);
    sink_->stop();
    Finish();
}

void QtWavePlayer::SinkStateChanged()
{
    if (!sink_)
        return;
    const QAudio::State state = sink_->state();
    // Idle: every sample has been handed to the device. Stopped: an error.
    if (state == QAudio::IdleState || state == QAudio::StoppedState) {
        sink_->disconnect(this);
        sink_->stop();
        Finish();
    }
}

void QtWavePlayer::Finish()
{
    guard_.stop();
    if (sink_) {
        // The sink may be the sender of the signal being handled.
        sink_->deleteLater();
        sink_ = nullptr;
    }
    buffer_.close();
    if (!playing_)
        return;
    // Cleared before the announcement, so a listener already sees the player as free.
    playing_ = false;
    emit PlayingEnded();
    Finished();
}
