// SPDX-License-Identifier: MIT
// A table worked out on first use, without the C++ runtime's guarded statics (which would link
// its locks and exception support into the intro): the first caller fills it; a caller that
// finds it being filled works its value out directly, so no call ever waits.
#pragma once
#include <atomic>

namespace quor::xm {

// state: 0 empty, 1 being filled, 2 ready. The table lives at namespace scope, zero-filled.
template <class Table>
const Table* table_ready(std::atomic<int>& state, Table& table, void (*fill)(Table&)) {
  int s = state.load(std::memory_order_acquire);
  if (s == 2) return &table;
  if (s == 0 && state.compare_exchange_strong(s, 1, std::memory_order_acq_rel)) {
    fill(table);
    state.store(2, std::memory_order_release);
    return &table;
  }
  return nullptr;
}

}  // namespace quor::xm
