/*
 * Writes and reads the instance's saved state as a little-endian byte record and serves it to the
 * host through the CLAP state extension. A save takes a read view of the editor state without
 * waiting, builds the record inside that view, then writes it to the host stream in as many calls
 * as the stream needs. A load reads the whole stream up to a size limit and parses it with every
 * length checked. Under a write view it then applies values and string pairs, and uses the model's
 * change log to decide whether the host must rescan values. A busy editor state fails either call
 * instead of blocking.
 */
#include "tessiline-clap/src/state.hpp"

#include <cmath>
#include <cstring>

#include "tessiline-clap/src/gui.hpp"
#include "tessiline-clap/src/instance.hpp"
#include "tessiline/src/utf8.hpp"

namespace tessiline::clap {
namespace {

constexpr char MAGIC[4] = {'T', 'I', 'N', 'E'};

// Lowest byte first; Reader::u32 reads in the same order.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The float's bit pattern is stored, so NaN and infinities round-trip unchanged.
void put_f32(std::vector<uint8_t>& out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    put_u32(out, bits);
}

void put_string(std::vector<uint8_t>& out, const std::string& s) {
    // The length goes into a two-byte prefix, so it is capped at 65535 through utf8_prefix_length,
    // and only that many bytes of s are written.
    const size_t n = utf8_prefix_length(s, 65535);
    out.push_back(static_cast<uint8_t>(n & 0xFF));
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}

// A cursor over untrusted bytes: every read checks what remains.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    // pos_ never passes the size, because every read checks remaining() before it advances.
    uint64_t remaining() const { return bytes_.size() - pos_; }
    bool u16(uint16_t& v) {
        if (remaining() < 2) return false;
        v = static_cast<uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    bool u32(uint32_t& v) {
        if (remaining() < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes_[pos_ + i]) << (8 * i);
        pos_ += 4;
        return true;
    }
    bool f32(float& v) {
        uint32_t bits;
        if (!u32(bits)) return false;
        std::memcpy(&v, &bits, 4);
        return true;
    }
    // A length-prefixed string: its bytes, unread, and the length.
    bool string(std::string_view& s) {
        uint16_t n;
        if (!u16(n) || remaining() < n) return false;
        // A view into the caller's bytes, not a copy; it is valid only while those bytes live.
        s = std::string_view(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
        pos_ += n;
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

StateParse fail(std::string text) { return {std::nullopt, std::move(text)}; }

}  // namespace

std::vector<uint8_t> write_state_blob(std::span<const model::ParamSpec> table,
                                      std::span<const float> values, float zoom,
                                      const StringPairs& pairs) {
    std::vector<uint8_t> out;
    // 20 bytes of fixed fields (magic, version, count, zoom, pair count) plus 8 per entry; the
    // string pairs may grow the vector further.
    out.reserve(20 + 8 * table.size());
    for (char c : MAGIC) out.push_back(static_cast<uint8_t>(c));
    put_u32(out, STATE_VERSION);
    put_u32(out, static_cast<uint32_t>(table.size()));
    for (size_t i = 0; i < table.size(); ++i) {
        put_u32(out, table[i].id);
        // A table row with no matching entry in values is saved at its default.
        put_f32(out, i < values.size() ? values[i] : table[i].default_value);
    }
    put_f32(out, zoom);
    put_u32(out, static_cast<uint32_t>(pairs.size()));
    for (const auto& [key, value] : pairs) {
        put_string(out, key);
        put_string(out, value);
    }
    return out;
}

StateParse parse_state_blob(std::span<const uint8_t> bytes, const ParamIdMap& ids) {
    if (bytes.size() < 4 || std::memcmp(bytes.data(), MAGIC, 4) != 0)
        return fail("not tessiline state (bad magic)");
    // Magic, version and count take 12 bytes, so the two reads below cannot fail.
    if (bytes.size() < 12) return fail("state is truncated");
    Reader in(bytes.subspan(4));
    uint32_t version = 0, count = 0;
    in.u32(version);
    in.u32(count);
    if (version > STATE_VERSION) {
        return fail("state version " + std::to_string(version) +
                    " is newer than this build supports (" + std::to_string(STATE_VERSION) + ")");
    }
    // No build ever wrote version 0: calling it newer would send the user after an update.
    if (version < 1)
        return fail("state version 0 is unknown (this build reads 1 to " +
                    std::to_string(STATE_VERSION) + ")");
    // Eight bytes per (id, value) entry, plus four for the zoom from version 2. This single check
    // covers the entry and zoom reads that follow. Computed in 64 bits, so a count of 2^32-1 needs
    // about 34 GB and is refused without overflow.
    const uint64_t needed = 8ull * count + (version >= 2 ? 4 : 0);
    if (in.remaining() < needed) return fail("state is truncated");

    ParsedState parsed;
    for (uint32_t e = 0; e < count; ++e) {
        uint32_t id = 0;
        float value = 0.0f;
        in.u32(id);
        in.f32(value);
        // Entries whose id this build does not know are skipped. The rest keep record order,
        // duplicates included.
        if (const auto index = ids.index_of(id)) parsed.values.emplace_back(*index, value);
    }
    if (version >= 2) {
        float zoom = 0.0f;
        in.f32(zoom);
        // A non-finite zoom leaves zoom empty, so the load keeps the current zoom.
        if (std::isfinite(zoom)) parsed.zoom = snap_zoom(zoom);
    }
    if (version >= 3) {
        uint32_t pair_count;
        // The pair count is not covered by needed, so it is checked here.
        if (!in.u32(pair_count)) return fail("state is truncated");
        // Each pair takes at least four bytes, so a count the bytes cannot hold is refused
        // before anything is reserved for it.
        if (in.remaining() / 4 < pair_count) return fail("state is truncated");
        uint64_t pair_bytes = 0;
        bool dropping = false;
        // Every pair is read even after dropping starts, so a record that is short inside a
        // dropped pair still fails.
        for (uint32_t p = 0; p < pair_count; ++p) {
            std::string_view key, value;
            if (!in.string(key) || !in.string(value)) return fail("state is truncated");
            pair_bytes += key.size() + value.size();
            // Once set, dropping stays set. After 256 kept pairs, or once the running byte total
            // passes 1 MiB, that pair and every later one is left out.
            dropping = dropping || parsed.pairs.size() == MAX_STATE_PAIRS ||
                       pair_bytes > MAX_STATE_PAIR_BYTES;
            // Keys and values are sanitized as UTF-8 and copied out of the record here.
            if (!dropping) parsed.pairs.emplace_back(utf8_sanitize(key), utf8_sanitize(value));
        }
    }
    return {std::move(parsed), {}};
}

}  // namespace tessiline::clap

// The "clap.state" extension.

namespace tessiline::clap {
namespace {

constexpr const char* BUSY = "editor state is busy";

// Loops because a stream may accept fewer bytes than offered. A zero, negative or too-large count
// ends the write as failed.
bool write_all(const clap_ostream* stream, std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const int64_t n = stream->write(stream, bytes.data() + done, bytes.size() - done);
        if (n <= 0 || static_cast<uint64_t>(n) > bytes.size() - done) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

enum class ReadResult { Ok, Failed, TooLarge };

// Reads in 4 KiB chunks until the stream returns 0. The limit is checked before each insert, so
// out never grows past STATE_SIZE_LIMIT.
ReadResult read_all(const clap_istream* stream, std::vector<uint8_t>& out) {
    uint8_t chunk[4096];
    for (;;) {
        const int64_t n = stream->read(stream, chunk, sizeof chunk);
        if (n == 0) return ReadResult::Ok;
        if (n < 0 || static_cast<uint64_t>(n) > sizeof chunk) return ReadResult::Failed;
        if (out.size() + static_cast<uint64_t>(n) > STATE_SIZE_LIMIT) return ReadResult::TooLarge;
        out.insert(out.end(), chunk, chunk + n);
    }
}

bool state_save(const clap_plugin* plugin, const clap_ostream* stream) {
    PluginInstance* self = ready_instance(plugin, "state.save");
    if (!self) return false;
    return guarded(self, "state.save", false, [&] {
        if (!stream || !stream->write) {
            self->reporter().error("could not write state");
            return false;
        }
        PluginMain& main = *self->main();
        main.pull_host_changes();
        std::vector<uint8_t> blob;
        {
            // try_read does not wait; a busy editor state fails the save with BUSY.
            auto state = main.editor_state.try_read();
            if (!state) {
                self->reporter().error(BUSY);
                return false;
            }
            // Built inside this scope, so the read view ends before the host stream is written.
            blob = write_state_blob(self->shared()->table, (*state)->model().values(), main.zoom,
                                    (*state)->save_extras());
        }
        if (!write_all(stream, blob)) {
            self->reporter().error("could not write state");
            return false;
        }
        return true;
    });
}

bool state_load(const clap_plugin* plugin, const clap_istream* stream) {
    PluginInstance* self = ready_instance(plugin, "state.load");
    if (!self) return false;
    return guarded(self, "state.load", false, [&] {
        PluginMain& main = *self->main();
        std::vector<uint8_t> bytes;
        // A missing stream or read callback counts as a failed read.
        const ReadResult read =
            stream && stream->read ? read_all(stream, bytes) : ReadResult::Failed;
        if (read == ReadResult::Failed) {
            self->reporter().error("could not read state");
            return false;
        }
        // An oversized record is reported through the same invalid-state message as a parse
        // failure.
        StateParse parsed = read == ReadResult::TooLarge
                                ? StateParse{std::nullopt, "state is larger than 64 MiB"}
                                : parse_state_blob(bytes, self->shared()->ids);
        if (!parsed.state) {
            self->reporter().report(CallThread::Main, CLAP_LOG_ERROR,
                                    "invalid state: ", parsed.error);
            return false;
        }
        // The host asked for this state: it hears of the load only what it could not know.
        // No parameter event, gesture or flush request comes of the load itself; edits made
        // before it still go out as edits.
        bool edited = false;
        bool changed = false;
        {
            auto state = main.editor_state.try_write();
            if (!state) {
                self->reporter().error(BUSY);
                return false;
            }
            (*state)->pull_link_changes();
            // Records whether any edits were pending from before the load.
            edited = (*state)->take_edits_pending();
            // The model logs a change only for a value that differs.
            const uint64_t logged = (*state)->model().log().end();
            (*state)->load_values(parsed.state->values);
            changed = (*state)->model().log().end() != logged;
            (*state)->restore_extras(parsed.state->pairs);
            (*state)->take_edits_pending();
        }
        // Only edits made before the load are reported.
        if (edited) main.edits_sent();
        // A rescan only where values the host may hold have changed: a host restoring a fresh
        // instance holds none, and hosts take a rescan of changed values as an edit of the
        // session.
        if (changed && main.host_holds_values() && main.host_params)
            main.host_params->rescan(main.host, CLAP_PARAM_RESCAN_VALUES);
        // Applied after the editor state's write view has ended.
        if (parsed.state->zoom) apply_loaded_zoom(*self, *parsed.state->zoom);
        return true;
    });
}

}  // namespace

const clap_plugin_state STATE_EXTENSION = {state_save, state_load};

}  // namespace tessiline::clap
