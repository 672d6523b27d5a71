/*
 * Encodes a premultiplied image into the run format and decodes it back into a pixmap. Encoding
 * flattens the rows into one pixel array, then greedily writes a run token for two or more equal
 * pixels and a literal token otherwise, and tokens cross row ends freely. Decoding checks the
 * magic and the size and allocates the pixmap, taking large ones from pages mapped for them. It
 * then walks the tokens, splitting each at row ends, checks every count and byte length before
 * reading, and requires the bytes to end exactly at the last pixel.
 */
#include "tessiline-core/src/pixel_runs.hpp"

#include <cairo.h>
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace tessiline::core {

// Words are copied in native order while the format is little-endian, so builds for big-endian
// hosts are refused.
static_assert(std::endian::native == std::endian::little, "pixel runs are read in place");

namespace {

constexpr unsigned char MAGIC[4] = {'T', 'P', 'R', '1'};
// The top bit marks a run; the count lies in the low 31 bits.
constexpr uint32_t RUN = 0x80000000u;
// The magic, the width and the height, four bytes each.
constexpr size_t HEADER = 12;
// Far above any skin image; keeps width x height and the pixmap's size in range.
constexpr uint32_t MAX_SIDE = 1u << 15;

void put(std::vector<unsigned char>& out, uint32_t word) {
    const size_t at = out.size();
    out.resize(at + 4);
    std::memcpy(out.data() + at, &word, 4);
}

// Images this large get pages of their own (smaller ones come from the heap).
constexpr size_t OWN_PAGES_BYTES = 256 * 1024;

// A pixmap for a large image: its pages come straight from the system, made present in one call
// (faulting them in one by one as the pixels are written costs more than writing them), and out
// of the heap, as decoded images stay until the module unloads.
text::Pixmap image_pixmap(uint32_t w, uint32_t h) {
    // Cairo's stride may exceed w × 4 for alignment, so the size comes from the stride.
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(w));
    const size_t bytes = static_cast<size_t>(stride) * h;
    // MAP_FAILED doubles as "too small", sending small images to the heap pixmap below.
    void* pages = bytes < OWN_PAGES_BYTES ? MAP_FAILED
                                          : mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (pages == MAP_FAILED) return text::Pixmap(static_cast<int32_t>(w), static_cast<int32_t>(h));
    struct Mapping {
        void* pages;
        size_t bytes;
    };
    // Only the address of the key matters to cairo; it is static so that every surface uses the
    // same one.
    static const cairo_user_data_key_t KEY{};
    cairo_surface_t* s =
        cairo_image_surface_create_for_data(static_cast<unsigned char*>(pages), CAIRO_FORMAT_ARGB32,
                                            static_cast<int>(w), static_cast<int>(h), stride);
    auto* mapping = new Mapping{pages, bytes};
    // The destroy callback unmaps the pages when the surface goes away. If attaching it fails,
    // nothing frees them, so this is done by hand.
    if (cairo_surface_set_user_data(s, &KEY, mapping, [](void* m) {
            auto* mine = static_cast<Mapping*>(m);
            munmap(mine->pages, mine->bytes);
            delete mine;
        }) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        munmap(pages, bytes);
        delete mapping;
        return text::Pixmap(static_cast<int32_t>(w), static_cast<int32_t>(h));
    }
    return text::Pixmap::adopt(s);
}

uint32_t word_at(std::span<const unsigned char> bytes, size_t at) {
    // Copied rather than cast because the data may be unaligned.
    uint32_t w;
    std::memcpy(&w, bytes.data() + at, 4);
    return w;
}

}  // namespace

bool is_pixel_runs(std::span<const unsigned char> bytes) {
    return bytes.size() >= sizeof MAGIC && std::memcmp(bytes.data(), MAGIC, sizeof MAGIC) == 0;
}

std::vector<unsigned char> encode_pixel_runs(const text::Pixmap& image) {
    const auto w = static_cast<size_t>(image.width()), h = static_cast<size_t>(image.height());
    std::vector<uint32_t> pixels(w * h);
    // Flushed so that pending cairo drawing is in the rows before they are read directly.
    image.flush();
    for (size_t y = 0; y < h; ++y)
        std::memcpy(&pixels[y * w], image.row(static_cast<int32_t>(y)), w * 4);

    std::vector<unsigned char> out(MAGIC, MAGIC + sizeof MAGIC);
    put(out, static_cast<uint32_t>(w));
    put(out, static_cast<uint32_t>(h));
    size_t i = 0;
    // Example: A A A B C D D encodes as a run of 3 A, a literal of 2 (B C) and a run of 2 D.
    while (i < pixels.size()) {
        size_t same = 1;
        while (i + same < pixels.size() && pixels[i + same] == pixels[i]) ++same;
        if (same >= 2) {
            put(out, static_cast<uint32_t>(same) | RUN);
            put(out, pixels[i]);
            i += same;
            continue;
        }
        // Literals up to the next pair of equal pixels.
        size_t end = i + 1;
        while (end < pixels.size() && !(end + 1 < pixels.size() && pixels[end] == pixels[end + 1]))
            ++end;
        put(out, static_cast<uint32_t>(end - i));
        for (size_t k = i; k < end; ++k) put(out, pixels[k]);
        i = end;
    }
    return out;
}

text::Pixmap decode_pixel_runs(std::span<const unsigned char> bytes, std::string* error) {
    const auto fail = [&](const char* why) {
        if (error) *error = why;
        return text::Pixmap{};
    };
    // The magic alone is 4 bytes; the width and height need 12.
    if (!is_pixel_runs(bytes) || bytes.size() < HEADER) return fail("not pixel runs");
    const uint32_t w = word_at(bytes, 4), h = word_at(bytes, 8);
    // The bounds keep w × h and stride × h within range.
    if (w == 0 || h == 0 || w > MAX_SIDE || h > MAX_SIDE) return fail("bad image size");
    text::Pixmap image = image_pixmap(w, h);
    image.flush();
    size_t at = HEADER;
    uint32_t x = 0, y = 0;
    uint32_t* row = image.row(0);
    while (y < h) {
        if (bytes.size() - at < 4) return fail("the runs end early");
        const uint32_t token = word_at(bytes, at);
        at += 4;
        uint32_t n = token & ~RUN;
        const bool run = (token & RUN) != 0;
        if (n == 0) return fail("an empty run");
        // Pixels left, computed in 64 bits: with w 4 and h 2 at y 0, x 3, 5 remain, so n 6 is
        // refused.
        if (n > (h - y) * static_cast<uint64_t>(w) - x) return fail("runs beyond the image");
        // The literal's byte length is computed in 64 bits so that n × 4 cannot wrap.
        if (bytes.size() - at < (run ? 4 : uint64_t{n} * 4)) return fail("the runs end early");
        const uint32_t pixel = run ? word_at(bytes, at) : 0;
        while (n > 0) {
            // Split at the row end, because rows are reached through row(), whose stride may
            // differ from w × 4.
            const uint32_t k = std::min(n, w - x);
            if (run)
                std::fill_n(row + x, k, pixel);
            else
                std::memcpy(row + x, bytes.data() + at, size_t{k} * 4);
            if (!run) at += size_t{k} * 4;
            n -= k;
            x += k;
            if (x == w) {
                x = 0;
                // No row is fetched after the last row.
                if (++y < h) row = image.row(static_cast<int32_t>(y));
            }
        }
        if (run) at += 4;
    }
    if (at != bytes.size()) return fail("bytes after the last row");
    // Tells cairo the pixels were written directly.
    image.mark_dirty();
    return image;
}

}  // namespace tessiline::core
