// SPDX-License-Identifier: MIT
// The song's texts as every tool and page shows them: the time, and quor-xm info's channel line.
#include "tools/xm_text.h"

#include <gtest/gtest.h>

#include "quor-xm.h"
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
