// The sound device through waveOut: the default device (the wave mapper), one looping header
// that the device plays again and again, and its play position in bytes.
#include <windows.h>
// windows.h first: mmsystem.h builds on its types.
#include <mmsystem.h>

#include "music/wave_device.h"

struct WaveDevice {
  HWAVEOUT handle;
  WAVEHDR header;  // the device's own record of the one buffer, alive while it is prepared
  uint32_t block_align;
  // Kept by the position queries, which the audio thread makes while it runs.
  uint32_t last_position;  // the last position the device gave
  bool driver_gone;        // the last query said the driver is no longer there
};

namespace {
WaveDevice win_wave;

static_assert(WHDR_BEGINLOOP == wave_begin_loop && WHDR_ENDLOOP == wave_end_loop, "same loop flags");
}  // namespace

WaveDevice* wave_open(const WaveFormat& format) {
  if (win_wave.handle != nullptr) return nullptr;  // one device at a time
  WAVEFORMATEX wf{};
  wf.wFormatTag = format.format_tag;
  wf.nChannels = format.channels;
  wf.nSamplesPerSec = format.samples_per_second;
  wf.nAvgBytesPerSec = format.average_bytes_per_second;
  wf.nBlockAlign = format.block_align;
  wf.wBitsPerSample = format.bits_per_sample;
  wf.cbSize = 0;
  HWAVEOUT handle = nullptr;
  if (waveOutOpen(&handle, WAVE_MAPPER, &wf, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return nullptr;
  win_wave = WaveDevice{};
  win_wave.handle = handle;
  win_wave.block_align = format.block_align;
  return &win_wave;
}

void wave_prepare(WaveDevice* device, WaveHeader* header) {
  WAVEHDR& h = device->header;
  h = WAVEHDR{};
  h.lpData = static_cast<LPSTR>(header->data);
  h.dwBufferLength = header->buffer_length;
  h.dwFlags = header->flags;
  h.dwLoops = header->loops;
  waveOutPrepareHeader(device->handle, &h, sizeof h);
}

void wave_write(WaveDevice* device, WaveHeader*) {
  waveOutWrite(device->handle, &device->header, sizeof device->header);
}

uint32_t wave_position(WaveDevice* device) {
  MMTIME time{};
  time.wType = TIME_BYTES;
  const MMRESULT result = waveOutGetPosition(device->handle, &time, sizeof time);
  device->driver_gone = result == MMSYSERR_NODRIVER;
  // A failed query leaves the position where it stood, so that a device which fails for good
  // is a position standing still; a jump to 0 would have the ring refilled for nothing.
  if (result != MMSYSERR_NOERROR) return device->last_position;
  // A device that cannot count bytes answers in another unit; samples convert exactly.
  if (time.wType == TIME_SAMPLES) {
    device->last_position = time.u.sample * device->block_align;
  } else if (time.wType == TIME_BYTES) {
    device->last_position = time.u.cb;
  }
  return device->last_position;
}

// A removed device's driver answers MMSYSERR_NODRIVER.
bool wave_lost(WaveDevice* device) { return device->driver_gone; }

void wave_pause(WaveDevice* device) { waveOutPause(device->handle); }

void wave_restart(WaveDevice* device) { waveOutRestart(device->handle); }

void wave_reset(WaveDevice* device) {
  waveOutReset(device->handle);
  device->last_position = 0;
}

void wave_unprepare(WaveDevice* device, WaveHeader*) {
  waveOutUnprepareHeader(device->handle, &device->header, sizeof device->header);
}

void wave_close(WaveDevice* device) {
  waveOutClose(device->handle);
  device->handle = nullptr;
}
