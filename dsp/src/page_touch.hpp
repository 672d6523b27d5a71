#pragma once

#include <cstddef>

namespace dsp {

// Brings every page of [data, data + bytes) into memory, the contents unchanged. Fresh anonymous
// pages get a frame only when first touched, and that fault costs tens of microseconds, so a
// buffer the audio thread will use is touched before the audio thread runs. The kernel populates
// the range in one call where it can (Linux 5.14 on), else touch_each_page does. Main thread,
// while no other thread writes the memory.
void touch_pages(void* data, size_t bytes);

// The portable way: each page's first byte is read and written back, so a page that was only
// ever read (still the shared zero page) gets a writable page of its own too. Main thread, while
// no other thread writes the memory.
void touch_each_page(void* data, size_t bytes);

}  // namespace dsp
