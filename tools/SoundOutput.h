// Sound output for a whole WAV file held in memory: libsndfile decodes it
// (Microsoft ADPCM among other encodings) through its virtual-file interface,
// and Qt Multimedia's QAudioSink plays the samples. Playing never blocks the
// event loop unless the caller asks to wait, and a machine without an audio
// device gets a clear error at once instead of a hang.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <string>
#include <vector>

#include "gamedata/ff7snd.h"

class QAudioSink;

// The message when there is no device to play on.
inline constexpr const char* kNoAudioOutput = "No audio output device is available: the sound cannot be played.";

// Decoded sound: interleaved 16-bit samples.
struct TDecodedWave {
    int channels = 0;
    int sampleRate = 0;
    std::vector<int16_t> samples;
    int64_t Frames() const { return channels ? int64_t(samples.size()) / channels : 0; }
};

// The most samples a decode produces (about 25 minutes of 44.1 kHz stereo);
// a longer claim is cut there, so hostile headers cannot exhaust memory.
constexpr size_t kMaxDecodedSamples = size_t(1) << 27;

// Decodes a whole WAV file from memory with libsndfile. Raises EFF7Error
// ("The sound cannot be decoded: " + libsndfile's reason) when it cannot.
TDecodedWave DecodeWave(const std::vector<uint8_t>& wave);

// The player the editor installs (SetWavePlayer): decode, then play through
// the default audio output. Lives on the thread that runs the event loop.
class QtWavePlayer : public QObject, public TWavePlayer {
    Q_OBJECT

public:
    explicit QtWavePlayer(QObject* parent = nullptr);
    ~QtWavePlayer() override;

    // Raises EFF7Error (kNoAudioOutput) when there is no output device or the
    // device refuses to open; with wait, runs a local event loop until the
    // sound ends. A sound is stopped at the latest two seconds after its
    // length, so a stalled device never keeps the player busy.
    void PlayWave(const std::vector<uint8_t>& wave, bool wait) override;
    void StopWave() override;
    bool WavePlaying() const override { return playing_; }

signals:
    void PlayingEnded();

private:
    void SinkStateChanged();
    void Finish();

    QAudioSink* sink_ = nullptr;
    QBuffer buffer_;
    QByteArray pcm_;
    QTimer guard_;
    bool playing_ = false;
};
