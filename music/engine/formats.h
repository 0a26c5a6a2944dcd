// SPDX-License-Identifier: MIT
// The loaders of the formats besides XM. Each fills the same XmModule from p.source, which the
// caller has opened; non-zero on success, on failure p.error says why.
#pragma once
#include <cstdint>

namespace quor::xm {

struct Player;

// A Scream Tracker 3 module ("SCRM" at offset 44).
int32_t load_s3m(Player& p);

}  // namespace quor::xm
