// quor-xm-modules DIR [--seeds]: writes the player's check modules into DIR (tone.xm,
// tone_amiga.xm, drums.xm, song4.xm .. song32.xm and a few broken ones), or with --seeds the
// fuzzer's starting corpus. DIR is made, with its parents, when it is not there.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/xm_modules.h"

namespace {
bool put(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string err = file_write_whole(dir + "/" + name, bytes);
  if (err.empty()) return true;
  std::fprintf(stderr, "quor-xm-modules: %s/%s: %s\n", dir.c_str(), name.c_str(), err.c_str());
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::string(argv[2]) != "--seeds")) {
    std::fprintf(stderr, "usage: quor-xm-modules DIR [--seeds]\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::error_code e;
  std::filesystem::create_directories(dir, e);
  if (e) {
    std::fprintf(stderr, "quor-xm-modules: %s: cannot create: %s\n", dir.c_str(), e.message().c_str());
    return 1;
  }
  bool ok = true;
  if (argc == 3) {
    for (const auto& [name, bytes] : fuzz_seed_modules()) ok = put(dir, name + ".xm", bytes) && ok;
    return ok ? 0 : 1;
  }
  ok = put(dir, "tone.xm", xm_write(tone_module(1))) && ok;
  ok = put(dir, "tone_amiga.xm", xm_write(tone_module(0))) && ok;
  ok = put(dir, "drums.xm", xm_write(drum_module())) && ok;
  for (int32_t channels : {4, 8, 16, 32}) {
    ok = put(dir, "song" + std::to_string(channels) + ".xm", xm_write(song_module(channels))) && ok;
  }
  // Broken on purpose: each fails to load with its own reason.
  XmFileModule many = tone_module(1);
  many.instruments[1].stored_sample_count = 17;
  ok = put(dir, "bad_17_samples.xm", xm_write(many)) && ok;
  XmFileModule adpcm = tone_module(1);
  adpcm.instruments[0].samples[0].packing = 0xAD;
  adpcm.instruments[0].samples[0].raw_data = std::vector<uint8_t>(40, 0);
  ok = put(dir, "bad_adpcm_16bit.xm", xm_write(adpcm)) && ok;
  XmFileModule huge = tone_module(1);
  for (XmFileInstrument& in : huge.instruments) {
    in.samples[0].stored_length = 0xFFFFFFF0u;
  }
  ok = put(dir, "bad_huge.xm", xm_write(huge)) && ok;
  for (const PassModule& p : pass_modules()) ok = put(dir, p.name + ".xm", xm_write(p.module)) && ok;
  return ok ? 0 : 1;
}
