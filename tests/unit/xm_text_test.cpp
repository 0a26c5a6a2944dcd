// SPDX-License-Identifier: MIT
// The song's texts as every tool and page shows them: the time, and quor-xm info's channel line.
#include "tools/xm_text.h"

#include <gtest/gtest.h>

#include <array>

#include "quor-xm.h"
#include "tests/support/mod_modules.h"
#include "tests/support/s3m_modules.h"
#include "tests/support/it_write.h"
#include "tests/unit/xm_support.h"

namespace {
TEST(XmText, ClockInTenthsAtAnyRate) {
  const struct {
    int64_t frames;
    int32_t rate;
    const char* text;
  } cases[] = {{0, 44100, "0:00.0"},     {2205, 44100, "0:00.1"},   {2204, 44100, "0:00.0"},
               {44100 * 61, 44100, "1:01.0"}, {48000 * 600 - 2401, 48000, "9:59.9"}, {1500, 1000, "0:01.5"}};
  for (const auto& c : cases) EXPECT_EQ(clock_text(c.frames, c.rate), c.text) << c.frames << " at " << c.rate;
}

// More channels stored than are played: info says which are left out.
TEST(XmText, ChannelsPastThePlayedAreNamed) {
  qxm_player* p = qxm_create(nullptr);
  ASSERT_NE(p, nullptr);
  for (const uint16_t channels : {uint16_t{8}, uint16_t{40}}) {
    const std::vector<uint8_t> bytes = xm_write(blank_module(channels));
    ASSERT_EQ(qxm_load_memory(p, bytes.data(), bytes.size()), 0) << qxm_error(p);
    const std::string text = info_text(p, -1);
    const std::string line = text.substr(text.find("channels:"), text.find('\n', text.find("channels:")) - text.find("channels:"));
    EXPECT_EQ(line, channels == 8 ? "channels:     8" : "channels:     32 (the header says 40: channels 33 to 40 are not played)");
  }
  qxm_destroy(p);
}

// The lines of info_text between the BPM and the duration: each format's own facts.
std::string format_facts(const std::string& text) {
  const size_t from = text.find('\n', text.find("bpm:")) + 1;
  return text.substr(from, text.find("duration:") - from);
}

// Each format's facts: MOD's tag (none in a 15-sample file) and the separation it plays at; S3M's
// volumes, stereo flag and the AdLib part it leaves silent.
TEST(XmText, EachFormatsFactsAreShown) {
  ModFileModule mod8 = mod_song_module(8);
  ModFileModule mod15 = mod_tone_module();
  mod15.tag.clear();
  S3mFileModule s3m = s3m_tone_module();
  S3mFileModule adlib = s3m_tone_module();
  adlib.global_volume = 40;
  adlib.master_volume = 0x7F;
  adlib.stereo = false;
  std::array<uint8_t, 32> settings{};
  settings.fill(255);
  settings[0] = 0;
  settings[1] = 16;  // A1
  settings[2] = 8;
  settings[3] = 25;  // BD
  adlib.channel_settings = settings;
  adlib.instruments.push_back(adlib.instruments.front());
  adlib.instruments.back().type = 2;
  adlib.instruments.back().name = "organ";
  S3mFileModule drums = adlib;
  drums.instruments.pop_back();
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int separation;
    const char* facts;
  } cases[] = {
      {"M.K.", mod_write(mod_tone_module()), 50,
       "tag:          M.K. (31 samples)\npanning:      left, right, right, left at 50 % stereo separation\n"},
      {"8CHN at 100 %", mod_write(mod8), 100,
       "tag:          8CHN (31 samples)\npanning:      left, right, right, left at 100 % stereo separation\n"},
      {"15 samples", mod_write(mod15), 0,
       "tag:          none (15 samples, as Soundtracker wrote them)\n"
       "panning:      left, right, right, left at 0 % stereo separation\n"},
      {"S3M", s3m_write(s3m), 50, "volumes:      global 64, master 48\nstereo:       yes\n"},
      {"S3M with AdLib", s3m_write(adlib), 50,
       "volumes:      global 40, master 127\nstereo:       no (every channel in the middle)\n"
       "adlib:        left silent: channels A1 BD, 1 instrument\n"},
      {"S3M with AdLib channels", s3m_write(drums), 50,
       "volumes:      global 40, master 127\nstereo:       no (every channel in the middle)\n"
       "adlib:        left silent: channels A1 BD\n"},
      {"XM", xm_write(blank_module(4)), 100, "frequencies:  linear\n"},
  };
  for (const auto& c : cases) {
    qxm_player* p = qxm_create(nullptr);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(qxm_set_separation(p, c.separation), 0);
    ASSERT_EQ(qxm_load_memory(p, c.bytes.data(), c.bytes.size()), 0) << c.name << ": " << qxm_error(p);
    EXPECT_EQ(format_facts(info_text(p, -1)), c.facts) << c.name;
    qxm_destroy(p);
  }
}

// An IT module: the format, the tracker's version, the frequency table and the message, its
// lines indented; a module without a message has no message lines.
TEST(XmText, ItFactsAndMessage) {
  qxm_player* p = qxm_create(nullptr);
  ASSERT_NE(p, nullptr);
  for (const bool with_message : {true, false}) {
    ItFileModule m;
    m.version = 0x0215;
    m.linear = false;
    m.channels = 1;
    m.patterns.resize(1);
    m.patterns[0].at(0, 0, 1).note = 60;
    if (with_message) m.message = "line one\nline two";
    const std::vector<uint8_t> bytes = it_write(m);
    ASSERT_EQ(qxm_load_memory(p, bytes.data(), bytes.size()), 0) << qxm_error(p);
    const std::string text = info_text(p, -1);
    EXPECT_NE(text.find("format:       IT\n"), std::string::npos) << text;
    EXPECT_NE(text.find("tracker:      Impulse Tracker 2.15\n"), std::string::npos) << text;
    EXPECT_NE(text.find("frequencies:  amiga\n"), std::string::npos) << text;
    const size_t at = text.find("message:\n");
    if (with_message) {
      ASSERT_NE(at, std::string::npos) << text;
      EXPECT_EQ(text.substr(at), "message:\n  line one\n  line two\n");
    } else {
      EXPECT_EQ(at, std::string::npos) << text;
    }
  }
  qxm_destroy(p);
}
}  // namespace
