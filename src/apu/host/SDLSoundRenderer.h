#pragma once

#include <SDL.h>

#include <cstdint>

#include "app/Renderer.h"
#include "apu/LoopingSoundBuffer.h"

// The sound output on SDL audio: one looping five-second buffer of signed
// 16-bit mono samples at 48,000 per second, played by SDL's audio thread.
// Without a sound device the output still accepts the stream and stays
// silent, so the program runs without sound.
class CSDLSoundRenderer : public CSoundRenderer {
public:
    CSDLSoundRenderer();
    ~CSDLSoundRenderer() override;

    CSDLSoundRenderer(const CSDLSoundRenderer&) = delete;
    CSDLSoundRenderer& operator=(const CSDLSoundRenderer&) = delete;

    // Starts the buffer over (silence, cursor at 960, playback from offset 0)
    // and opens the audio device if it is not open yet. True also when no
    // device can be opened: the buffer is then kept without being played.
    bool Initialize() override;
    int32_t SetVolume(int32_t percent) override;
    int32_t Write(const int16_t* samples, uint32_t count) override;
    void Rewind(uint32_t count) override;
    // 0, or -1 when no device plays the buffer.
    int32_t GetPosition() override;
    // The buffer's lead over the device and the lead it plays best at;
    // false without a device.
    bool ReadQueue(Queue& queue) override;

    bool HasDevice() const { return m_device != 0; }
    const CLoopingSoundBuffer& Buffer() const { return m_buffer; }

private:
    static void AudioCallback(void* userdata, Uint8* stream, int length);
    void OpenDevice();

    CLoopingSoundBuffer m_buffer;
    SDL_AudioDeviceID m_device = 0;
    bool m_openFailed = false;
};
