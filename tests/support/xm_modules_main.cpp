// SPDX-License-Identifier: MIT
// quor-xm-modules DIR [--seeds]: writes the player's check modules into DIR (tone.xm,
// tone_amiga.xm, drums.xm, song4.xm .. song32.xm, slides8.xm, short4.xm, a few broken ones, the
// MOD checks and the S3M checks s3m_tone.s3m, s3m_effects.s3m and s3m_song8.s3m, and the IT
// checks it_tone.it, it_effects.it, it_instruments.it and the plain and packed twins), or with --seeds the
// fuzzer's starting corpus. DIR is made, with its parents, when it is not there.
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "tests/support/it_modules.h"
#include "tests/support/mod_modules.h"
#include "tests/support/s3m_modules.h"
#include "tests/support/xm_modules.h"
#include "tools/cli.h"

namespace {
const char* const usage =
    "usage: quor-xm-modules DIR [--seeds]\n"
    "Writes the player's check modules into DIR, made with its parents when it is not there;\n"
    "with --seeds the fuzzer's starting corpus instead.\n"
    "  --help     show this text\n"
    "  --version  show the version\n";

using Named = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

Named check_modules() {
  Named all;
  all.emplace_back("tone.xm", xm_write(tone_module(1)));
  all.emplace_back("tone_amiga.xm", xm_write(tone_module(0)));
  all.emplace_back("drums.xm", xm_write(drum_module()));
  for (int32_t channels : {4, 8, 16, 32})
    all.emplace_back("song" + std::to_string(channels) + ".xm", xm_write(song_module(channels)));
  all.emplace_back("slides8.xm", xm_write(slides_module()));
  all.emplace_back("short4.xm", xm_write(short_module()));
  // Broken on purpose: each fails to load with its own reason.
  XmFileModule many = tone_module(1);
  many.instruments[1].stored_sample_count = 17;
  all.emplace_back("bad_17_samples.xm", xm_write(many));
  XmFileModule adpcm = tone_module(1);
  adpcm.instruments[0].samples[0].packing = 0xAD;
  adpcm.instruments[0].samples[0].raw_data = std::vector<uint8_t>(40, 0);
  all.emplace_back("bad_adpcm_16bit.xm", xm_write(adpcm));
  XmFileModule huge = tone_module(1);
  for (XmFileInstrument& in : huge.instruments) in.samples[0].stored_length = 0xFFFFFFF0u;
  all.emplace_back("bad_huge.xm", xm_write(huge));
  for (const PassModule& p : pass_modules()) all.emplace_back(p.name + ".xm", xm_write(p.module));
  all.emplace_back("tone.mod", mod_write(mod_tone_module()));
  for (int32_t channels : {4, 8, 16})
    all.emplace_back("song" + std::to_string(channels) + ".mod", mod_write(mod_song_module(channels)));
  for (const auto& [name, module] : mod_behaviour_modules()) all.emplace_back("mod_" + name + ".mod", mod_write(module));
  for (auto& named : s3m_check_modules()) all.push_back(std::move(named));
  for (auto& named : it_check_modules()) all.push_back(std::move(named));
  return all;
}
}  // namespace

int main(int argc, char** argv) {
  CommandLine cli("quor-xm-modules", usage, QUOR_VERSION);
  std::string dir;
  bool seeds = false;
  cli.flag("--seeds", [&] { seeds = true; });
  cli.words([&](const std::string& w) {
    if (!dir.empty()) cli.usage_error("more than one folder given");
    dir = w;
  });
  cli.parse(argc, argv);
  if (dir.empty()) cli.usage_error("give the folder to write into");

  std::error_code e;
  std::filesystem::create_directories(dir, e);
  if (e) cli.fail(dir + ": cannot create: " + e.message());
  Named files;
  if (seeds) {
    for (auto& [name, bytes] : fuzz_seed_modules()) files.emplace_back(name + ".xm", std::move(bytes));
  } else {
    files = check_modules();
  }
  // The first file that cannot be written ends the run: the next ones would only fail the same.
  for (const auto& [name, bytes] : files) {
    const std::string path = dir + "/" + name;
    if (const std::string err = file_write_whole(path, bytes); !err.empty()) cli.fail(path + ": " + err);
  }
  return 0;
}
