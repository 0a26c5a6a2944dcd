// SPDX-License-Identifier: MIT
// The sound device through waveOut: the default device (the wave mapper), one looping header
// that the device plays again and again, and its play position in bytes.
#include <windows.h>
// windows.h first: mmsystem.h builds on its types.
#include <mmsystem.h>

#include <cstdio>

#include "music/device/wave_device.h"

namespace {
struct WinWave : WaveDevice {
  HWAVEOUT handle;
  WAVEHDR header;  // the device's own record of the ring, prepared while the device is open
  uint32_t block_align;
  // Kept by the position queries, which the audio thread makes while it runs.
  uint32_t last_position;  // the last position the device gave
  bool driver_gone;        // the last query said the driver is no longer there
};
// Why the last open failed.
char open_error[96];

WinWave& win(WaveDevice* device) { return *static_cast<WinWave*>(device); }

uint32_t win_position(WaveDevice* device) {
  WinWave& d = win(device);
  MMTIME time{};
  time.wType = TIME_BYTES;
  const MMRESULT result = waveOutGetPosition(d.handle, &time, sizeof time);
  d.driver_gone = result == MMSYSERR_NODRIVER;
  // A failed query leaves the position where it stood, so that a device which fails for good
  // is a position standing still; a jump to 0 would have the ring refilled for nothing.
  if (result != MMSYSERR_NOERROR) return d.last_position;
  // A device that cannot count bytes answers in another unit; samples convert exactly.
  if (time.wType == TIME_SAMPLES) {
    d.last_position = time.u.sample * d.block_align;
  } else if (time.wType == TIME_BYTES) {
    d.last_position = time.u.cb;
  }
  return d.last_position;
}

// A removed device's driver answers MMSYSERR_NODRIVER.
bool win_lost(WaveDevice* device) { return win(device).driver_gone; }

void win_pause(WaveDevice* device) { waveOutPause(win(device).handle); }

void win_resume(WaveDevice* device) { waveOutRestart(win(device).handle); }

// The header comes back from the device with the reset, and only then may it be unprepared.
void win_close(WaveDevice* device) {
  WinWave& d = win(device);
  waveOutReset(d.handle);
  waveOutUnprepareHeader(d.handle, &d.header, sizeof d.header);
  waveOutClose(d.handle);
  // From the process heap rather than operator new, which would link the C++ runtime's exception
  // machinery into the intro.
  HeapFree(GetProcessHeap(), 0, &d);
}

constexpr WaveDeviceOps win_ops{win_position, win_lost, win_pause, win_resume, win_close};
}  // namespace

WaveDevice* wave_open(const WaveFormat& format, const void* ring, uint32_t bytes) {
  const auto block_align = static_cast<uint16_t>(format.channels * format.bits_per_sample / 8);
  open_error[0] = 0;
  if (ring == nullptr || block_align == 0 || bytes == 0 || bytes % block_align != 0) {
    std::snprintf(open_error, sizeof open_error, "the sound format is not one a device takes");
    return nullptr;  // a ring of whole frames
  }
  WAVEFORMATEX wf{};
  wf.wFormatTag = WAVE_FORMAT_PCM;
  wf.nChannels = format.channels;
  wf.nSamplesPerSec = format.frames_per_second;
  wf.nAvgBytesPerSec = format.frames_per_second * block_align;
  wf.nBlockAlign = block_align;
  wf.wBitsPerSample = format.bits_per_sample;
  wf.cbSize = 0;
  HWAVEOUT handle = nullptr;
  const MMRESULT opened = waveOutOpen(&handle, WAVE_MAPPER, &wf, 0, 0, CALLBACK_NULL);
  if (opened != MMSYSERR_NOERROR) {
    char text[MAXERRORLENGTH] = {};
    if (waveOutGetErrorTextA(opened, text, sizeof text) != MMSYSERR_NOERROR) text[0] = 0;
    std::snprintf(open_error, sizeof open_error, "%s", text[0] != 0 ? text : "waveOut refused to open");
    return nullptr;
  }
  auto* d = static_cast<WinWave*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(WinWave)));
  if (d == nullptr) {
    waveOutClose(handle);
    std::snprintf(open_error, sizeof open_error, "out of memory");
    return nullptr;
  }
  d->ops = &win_ops;
  d->handle = handle;
  d->block_align = block_align;
  // One header over the whole ring, looping until the reset.
  WAVEHDR& h = d->header;
  h.lpData = static_cast<LPSTR>(const_cast<void*>(ring));
  h.dwBufferLength = bytes;
  h.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
  h.dwLoops = 0xFFFFFFFF;
  waveOutPrepareHeader(handle, &h, sizeof h);
  waveOutWrite(handle, &h, sizeof h);
  return d;
}

const char* wave_open_error() { return open_error; }
