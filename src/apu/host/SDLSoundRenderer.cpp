#include "apu/host/SDLSoundRenderer.h"

#include <cstdio>

namespace {

// About 11 ms per callback: small enough that the device takes little more
// than the emulation writes per pass.
constexpr Uint16 DEVICE_CHUNK_SAMPLES = 512;

}  // namespace

CSDLSoundRenderer::CSDLSoundRenderer() : m_buffer(DEVICE_CHUNK_SAMPLES) {}

CSDLSoundRenderer::~CSDLSoundRenderer() {
    if (m_device != 0) SDL_CloseAudioDevice(m_device);
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void CSDLSoundRenderer::AudioCallback(void* userdata, Uint8* stream, int length) {
    // The stream is the device's bytes, two to a sample.
    static_cast<CSDLSoundRenderer*>(userdata)->m_buffer.Play(reinterpret_cast<int16_t*>(stream),
                                                             static_cast<uint32_t>(length) / 2);
}

void CSDLSoundRenderer::OpenDevice() {
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "No sound: %s\n", SDL_GetError());
        m_openFailed = true;
        return;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = SAMPLE_RATE;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = DEVICE_CHUNK_SAMPLES;
    wanted.callback = AudioCallback;
    wanted.userdata = this;
    // No changes allowed: SDL converts the stream to whatever the device plays.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (m_device == 0) {
        std::fprintf(stderr, "No sound: %s\n", SDL_GetError());
        m_openFailed = true;
        return;
    }
    SDL_PauseAudioDevice(m_device, 0);
}

bool CSDLSoundRenderer::Initialize() {
    m_buffer.Restart();
    // The device is opened once and then kept: re-opening it at every system
    // reset would only cost time, since starting the buffer over is what a
    // fresh device means to the stream. A device that failed is not retried.
    if (m_device == 0 && !m_openFailed) OpenDevice();
    return true;
}

int32_t CSDLSoundRenderer::SetVolume(int32_t percent) { return m_buffer.SetVolume(percent) ? 0 : -1; }

int32_t CSDLSoundRenderer::Write(const int16_t* samples, uint32_t count) {
    m_buffer.Write(samples, count);
    return 0;
}

void CSDLSoundRenderer::Rewind(uint32_t count) { m_buffer.Rewind(count); }

int32_t CSDLSoundRenderer::GetPosition() { return m_device != 0 ? 0 : -1; }

bool CSDLSoundRenderer::ReadQueue(Queue& queue) {
    if (m_device == 0) return false;
    queue.queued = static_cast<int32_t>(m_buffer.Lead());
    queue.target = static_cast<int32_t>(m_buffer.TargetLead());
    return true;
}
