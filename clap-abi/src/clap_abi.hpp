/*
 * Declares the CLAP C ABI as plain C structs of data fields and function pointers, so a host and a
 * plug-in built apart can hand them across a module boundary. A host gets the module's clap_entry,
 * calls init, asks get_factory for the plug-in factory and creates a clap_plugin, whose table it
 * then drives: init, activate, start_processing, process, and back out through stop_processing,
 * deactivate and destroy. Extensions are further tables, fetched by id string through
 * get_extension on the host or the plug-in side. Events travel as a header followed by a typed
 * body, read through clap_input_events and written through clap_output_events. The static_asserts
 * at the end pin sizes and field offsets for LP64, so a reordered field or a changed type stops
 * the build instead of mismatching a host at run time.
 */
#pragma once

// Declarations of the CLAP 1.2.2 C ABI. Third-party hosts load us through these
// structs, so every layout is pinned with static_asserts for x86-64 (LP64). Each function
// pointer carries the thread it is called on, as the published headers tag it: [main-thread],
// [audio-thread] or [thread-safe] (any thread), with the state it needs.

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Version, ids, sizes, fixed point time
// ---------------------------------------------------------------------------

extern "C" {

// Twelve bytes with 4-byte alignment; a struct that starts with it and then holds a pointer gets 4
// bytes of padding, which is why the entry's init sits at 16, not 12.
typedef struct clap_version {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

// A 32-bit id; CLAP_INVALID_ID, its largest value, is kept to mean no id.
typedef uint32_t clap_id;
// Fixed-point beat position, scaled by CLAP_BEATTIME_FACTOR.
typedef int64_t clap_beattime;
// Fixed-point time in seconds, scaled by CLAP_SECTIME_FACTOR.
typedef int64_t clap_sectime;

}  // extern "C"

inline constexpr uint32_t CLAP_VERSION_MAJOR = 1;
inline constexpr uint32_t CLAP_VERSION_MINOR = 2;
inline constexpr uint32_t CLAP_VERSION_REVISION = 2;
// Version 1.2.2, the one these declarations are laid out for.
inline constexpr clap_version_t CLAP_VERSION_INIT{CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR,
                                                  CLAP_VERSION_REVISION};
// What this side puts in the clap_version fields it fills in.
inline constexpr clap_version_t CLAP_VERSION = CLAP_VERSION_INIT;

// Versions 0.x were development releases with another ABI.
constexpr bool clap_version_is_compatible(clap_version_t v) { return v.major >= 1; }

// 4294967295, so a real id is always below it.
inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;

// Lengths of the fixed char arrays in the info structs; the terminating null counts, so a name
// holds at most 255 characters.
enum : uint32_t {
    CLAP_NAME_SIZE = 256,
    CLAP_PATH_SIZE = 1024,
};

// 2^31 steps per beat: 1.5 beats is 1.5 * 2147483648 = 3221225472.
inline constexpr int64_t CLAP_BEATTIME_FACTOR = int64_t{1} << 31;
// 2^31 steps per second: half a second is 1073741824.
inline constexpr int64_t CLAP_SECTIME_FACTOR = int64_t{1} << 31;

// ---------------------------------------------------------------------------
// Extension and factory ids, window apis, port types, features
// ---------------------------------------------------------------------------

inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";
// Ids compared as strings by get_extension; each id stands for one function table layout declared
// below.
inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";
inline constexpr char CLAP_EXT_STATE[] = "clap.state";
inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
inline constexpr char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";
inline constexpr char CLAP_EXT_LATENCY[] = "clap.latency";
inline constexpr char CLAP_EXT_GUI[] = "clap.gui";
inline constexpr char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";
inline constexpr char CLAP_EXT_LOG[] = "clap.log";
inline constexpr char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";
inline constexpr char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

// The window api string tells which member of the clap_window union is to be read.
inline constexpr char CLAP_WINDOW_API_WIN32[] = "win32";
inline constexpr char CLAP_WINDOW_API_COCOA[] = "cocoa";
inline constexpr char CLAP_WINDOW_API_X11[] = "x11";
inline constexpr char CLAP_WINDOW_API_WAYLAND[] = "wayland";

// Values for clap_audio_port_info.port_type.
inline constexpr char CLAP_PORT_MONO[] = "mono";
inline constexpr char CLAP_PORT_STEREO[] = "stereo";

// Strings for a descriptor's null-terminated features list.
inline constexpr char CLAP_PLUGIN_FEATURE_INSTRUMENT[] = "instrument";
inline constexpr char CLAP_PLUGIN_FEATURE_AUDIO_EFFECT[] = "audio-effect";
inline constexpr char CLAP_PLUGIN_FEATURE_NOTE_EFFECT[] = "note-effect";
inline constexpr char CLAP_PLUGIN_FEATURE_ANALYZER[] = "analyzer";
inline constexpr char CLAP_PLUGIN_FEATURE_SYNTHESIZER[] = "synthesizer";
inline constexpr char CLAP_PLUGIN_FEATURE_MONO[] = "mono";
inline constexpr char CLAP_PLUGIN_FEATURE_STEREO[] = "stereo";

// ---------------------------------------------------------------------------
// Constants and flags
// ---------------------------------------------------------------------------

inline constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// Bits for clap_event_header.flags; several may be set at once.
enum : uint32_t {
    CLAP_EVENT_IS_LIVE = 1u << 0,
    CLAP_EVENT_DONT_RECORD = 1u << 1,
};

// Values of clap_event_header.type within the core space; the type picks which event struct the
// header begins, so a reader casts the header only after checking it.
enum : uint16_t {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// Values for clap_event_note_expression.expression_id.
enum : int32_t {
    CLAP_NOTE_EXPRESSION_VOLUME = 0,
    CLAP_NOTE_EXPRESSION_PAN = 1,
    CLAP_NOTE_EXPRESSION_TUNING = 2,
    CLAP_NOTE_EXPRESSION_VIBRATO = 3,
    CLAP_NOTE_EXPRESSION_EXPRESSION = 4,
    CLAP_NOTE_EXPRESSION_BRIGHTNESS = 5,
    CLAP_NOTE_EXPRESSION_PRESSURE = 6,
};

// Bits for clap_event_transport.flags, telling which of its fields hold values.
enum : uint32_t {
    CLAP_TRANSPORT_HAS_TEMPO = 1u << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1u << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1u << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1u << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1u << 7,
};

// Values process returns; CLAP_PROCESS_ERROR is 0, the value the load benchmark checks for.
enum : int32_t {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

// Bits for clap_param_info.flags, combined by OR: stepped and automatable together are 1 | 32 =
// 33.
enum : uint32_t {
    CLAP_PARAM_IS_STEPPED = 1u << 0,
    CLAP_PARAM_IS_PERIODIC = 1u << 1,
    CLAP_PARAM_IS_HIDDEN = 1u << 2,
    CLAP_PARAM_IS_READONLY = 1u << 3,
    CLAP_PARAM_IS_BYPASS = 1u << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1u << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1u << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1u << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1u << 9,
    CLAP_PARAM_IS_MODULATABLE = 1u << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1u << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1u << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1u << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1u << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1u << 15,
    CLAP_PARAM_IS_ENUM = 1u << 16,
};

// Bits for clap_host_params.rescan.
enum : uint32_t {
    CLAP_PARAM_RESCAN_VALUES = 1u << 0,
    CLAP_PARAM_RESCAN_TEXT = 1u << 1,
    CLAP_PARAM_RESCAN_INFO = 1u << 2,
    CLAP_PARAM_RESCAN_ALL = 1u << 3,
};

// Bits for clap_host_params.clear.
enum : uint32_t {
    CLAP_PARAM_CLEAR_ALL = 1u << 0,
    CLAP_PARAM_CLEAR_AUTOMATIONS = 1u << 1,
    CLAP_PARAM_CLEAR_MODULATIONS = 1u << 2,
};

// Bits for clap_audio_port_info.flags.
enum : uint32_t {
    CLAP_AUDIO_PORT_IS_MAIN = 1u << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3,
};

// Bits for clap_host_audio_ports.rescan.
enum : uint32_t {
    CLAP_AUDIO_PORTS_RESCAN_NAMES = 1u << 0,
    CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1u << 1,
    CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1u << 2,
    CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1u << 3,
    CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1u << 4,
    CLAP_AUDIO_PORTS_RESCAN_LIST = 1u << 5,
};

// One bit per note dialect; supported_dialects may hold several, preferred_dialect names one.
enum : uint32_t {
    CLAP_NOTE_DIALECT_CLAP = 1u << 0,
    CLAP_NOTE_DIALECT_MIDI = 1u << 1,
    CLAP_NOTE_DIALECT_MIDI_MPE = 1u << 2,
    CLAP_NOTE_DIALECT_MIDI2 = 1u << 3,
};

// Bits for clap_host_note_ports.rescan.
enum : uint32_t {
    CLAP_NOTE_PORTS_RESCAN_ALL = 1u << 0,
    CLAP_NOTE_PORTS_RESCAN_NAMES = 1u << 1,
};

// Severities for clap_host_log.log.
enum : int32_t {
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    CLAP_LOG_HOST_MISBEHAVING = 5,
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};

// Bits for the fd calls; a watch for reading and writing is 1 | 2 = 3.
enum : uint32_t {
    CLAP_POSIX_FD_READ = 1u << 0,
    CLAP_POSIX_FD_WRITE = 1u << 1,
    CLAP_POSIX_FD_ERROR = 1u << 2,
};

// ---------------------------------------------------------------------------
// Structs
// ---------------------------------------------------------------------------

extern "C" {

// Named integer types, so each signature shows which set of constants above its argument takes.
typedef int32_t clap_process_status;
typedef int32_t clap_log_severity;
typedef int32_t clap_note_expression;
typedef uint32_t clap_param_info_flags;
typedef uint32_t clap_param_rescan_flags;
typedef uint32_t clap_param_clear_flags;
typedef uint32_t clap_posix_fd_flags_t;

// Entry point: the module exports one `clap_entry` of this type.
typedef struct clap_plugin_entry {
    // Plain data at offset 0, readable before any function in the table is called.
    clap_version_t clap_version;
    // [thread-safe]
    bool (*init)(const char* plugin_path);
    // [thread-safe]
    void (*deinit)(void);
    // [thread-safe]
    const void* (*get_factory)(const char* factory_id);
} clap_plugin_entry_t;

// Describes one plug-in the factory can make; its id string is what create_plugin is handed to
// choose it.
typedef struct clap_plugin_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // A list of feature strings ended by a null pointer, so a reader walks it until nullptr.
    const char* const* features;  // null terminated
} clap_plugin_descriptor_t;

// The host's side of the instance; host_data is an opaque pointer only the host interprets.
typedef struct clap_host {
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // [thread-safe]
    const void* (*get_extension)(const struct clap_host* host, const char* extension_id);
    // [thread-safe]
    void (*request_restart)(const struct clap_host* host);
    // [thread-safe]
    void (*request_process)(const struct clap_host* host);
    // [thread-safe]
    void (*request_callback)(const struct clap_host* host);
} clap_host_t;

// Events

typedef struct clap_event_header {
    // Byte size of the whole event, header included, for instance 40 for a clap_event_note.
    uint32_t size;
    // Frame offset of the event within the block being processed, counted from 0.
    uint32_t time;
    // With CLAP_CORE_EVENT_SPACE_ID (0), type takes the core values above.
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
} clap_event_header_t;

// Note at a port, channel and key; key at 24 takes 2 bytes, then 6 bytes of padding put velocity
// on an 8-byte boundary at 32.
typedef struct clap_event_note {
    clap_event_header_t header;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double velocity;
} clap_event_note_t;

// Per-note expression change, with expression_id from the expression constants and value at 32
// after 2 bytes of padding.
typedef struct clap_event_note_expression {
    clap_event_header_t header;
    clap_note_expression expression_id;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
} clap_event_note_expression_t;

// New value for one parameter; param_id at 16 is followed by 4 bytes of padding so the cookie
// pointer lands at 24.
typedef struct clap_event_param_value {
    clap_event_header_t header;
    clap_id param_id;
    // An opaque pointer given with the parameter's info and sent back with its events.
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
} clap_event_param_value_t;

// Same layout as the value event, with an offset in amount in place of a value.
typedef struct clap_event_param_mod {
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double amount;
} clap_event_param_mod_t;

// Only a header and a 4-byte id, all 4-byte aligned, so there is no padding: 20 bytes.
typedef struct clap_event_param_gesture {
    clap_event_header_t header;
    clap_id param_id;
} clap_event_param_gesture_t;

// Song position, tempo, loop and bar data; which of these hold values is told by flags.
typedef struct clap_event_transport {
    clap_event_header_t header;
    uint32_t flags;
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;
    double tempo_inc;
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
} clap_event_transport_t;

// Three MIDI bytes at 18, after a 2-byte port index; 21 bytes round up to 24 for the header's
// 4-byte alignment.
typedef struct clap_event_midi {
    clap_event_header_t header;
    uint16_t port_index;
    uint8_t data[3];
} clap_event_midi_t;

// A system exclusive message of size bytes at buffer.
typedef struct clap_event_midi_sysex {
    clap_event_header_t header;
    uint16_t port_index;
    const uint8_t* buffer;
    uint32_t size;
} clap_event_midi_sysex_t;

// Four 32-bit words at 20, making 36 bytes.
typedef struct clap_event_midi2 {
    clap_event_header_t header;
    uint16_t port_index;
    uint32_t data[4];
} clap_event_midi2_t;

// A read-only event list; ctx is opaque to the reader, and size and get take the list itself so
// the owner can reach its ctx. Valid indexes run from 0 to size minus 1.
typedef struct clap_input_events {
    void* ctx;
    // [inside the process or flush call that hands over the list, on its thread]
    uint32_t (*size)(const struct clap_input_events* list);
    // [inside the process or flush call that hands over the list, on its thread]
    const clap_event_header_t* (*get)(const struct clap_input_events* list, uint32_t index);
} clap_input_events_t;

// A list the plug-in writes to; try_push reports whether the event was taken.
typedef struct clap_output_events {
    void* ctx;
    // [inside the process or flush call that hands over the list, on its thread]
    bool (*try_push)(const struct clap_output_events* list, const clap_event_header_t* event);
} clap_output_events_t;

// Processing

typedef struct clap_audio_buffer {
    // Per-channel sample pointers; data32 holds float samples and data64 double ones,
    // channel_count entries each.
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // A 64-bit mask over the buffer's channels.
    uint64_t constant_mask;
} clap_audio_buffer_t;

// Everything one process call gets: the block length, events in and out, and the audio buffers.
// The benchmark hosts in this program pass a null transport and no audio inputs.
typedef struct clap_process {
    int64_t steady_time;
    // Frames in this block; event times are offsets within it.
    uint32_t frames_count;
    const clap_event_transport_t* transport;
    const clap_audio_buffer_t* audio_inputs;
    // Not const, unlike the inputs, because the plug-in writes its output through it.
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
} clap_process_t;

// Plug-in instance and factory

typedef struct clap_plugin {
    // The instance table a host drives; the comments on each entry give the thread and state it
    // may be called in, so start_processing comes after activate and before process.
    const clap_plugin_descriptor_t* desc;
    // An opaque pointer only the plug-in interprets, its own state behind the table.
    void* plugin_data;
    // [main-thread]
    bool (*init)(const struct clap_plugin* plugin);
    // [main-thread & !active]
    void (*destroy)(const struct clap_plugin* plugin);
    // [main-thread & !active]
    bool (*activate)(const struct clap_plugin* plugin, double sample_rate,
                     uint32_t min_frames_count, uint32_t max_frames_count);
    // [main-thread & active]
    void (*deactivate)(const struct clap_plugin* plugin);
    // [audio-thread & active & !processing]
    bool (*start_processing)(const struct clap_plugin* plugin);
    // [audio-thread & active & processing]
    void (*stop_processing)(const struct clap_plugin* plugin);
    // [audio-thread & active]
    void (*reset)(const struct clap_plugin* plugin);
    // [audio-thread & active & processing]
    clap_process_status (*process)(const struct clap_plugin* plugin, const clap_process_t* process);
    // [thread-safe]
    const void* (*get_extension)(const struct clap_plugin* plugin, const char* id);
    // [main-thread]
    void (*on_main_thread)(const struct clap_plugin* plugin);
} clap_plugin_t;

// Handed out by the entry's get_factory; the load benchmark treats a null from create_plugin as
// failure.
typedef struct clap_plugin_factory {
    // [thread-safe]
    uint32_t (*get_plugin_count)(const struct clap_plugin_factory* factory);
    // [thread-safe]
    const clap_plugin_descriptor_t* (*get_plugin_descriptor)(
        const struct clap_plugin_factory* factory, uint32_t index);
    // [thread-safe]
    const clap_plugin_t* (*create_plugin)(const struct clap_plugin_factory* factory,
                                          const clap_host_t* host, const char* plugin_id);
} clap_plugin_factory_t;

// Streams

typedef struct clap_istream {
    // ctx is the caller's; read is called until it returns 0 or -1.
    void* ctx;
    // bytes read; 0 at the end, -1 on error
    // [main-thread, inside the state call that hands over the stream]
    int64_t (*read)(const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;

// The count returned may be below size, so a writer compares it with what it asked to write.
typedef struct clap_ostream {
    void* ctx;
    // bytes written; -1 on error
    // [main-thread, inside the state call that hands over the stream]
    int64_t (*write)(const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;

// clap.params

typedef struct clap_param_info {
    // One parameter's details; the 256-byte name and 1024-byte module path are fixed arrays, so
    // min_value starts at 16 + 256 + 1024 = 1296.
    clap_id id;
    clap_param_info_flags flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;

// The plug-in's parameter table; flush applies events without process, on the audio thread when
// active and the main thread otherwise.
typedef struct clap_plugin_params {
    // [main-thread]
    uint32_t (*count)(const clap_plugin_t* plugin);
    // [main-thread]
    bool (*get_info)(const clap_plugin_t* plugin, uint32_t param_index,
                     clap_param_info_t* param_info);
    // [main-thread]
    bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    // [main-thread]
    bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value,
                          char* out_buffer, uint32_t out_buffer_capacity);
    // [main-thread]
    bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id,
                          const char* param_value_text, double* out_value);
    // [active ? audio-thread : main-thread]
    void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in,
                  const clap_output_events_t* out);
} clap_plugin_params_t;

// Calls the plug-in makes back into the host about its parameters.
typedef struct clap_host_params {
    // [main-thread]
    void (*rescan)(const clap_host_t* host, clap_param_rescan_flags flags);
    // [main-thread]
    void (*clear)(const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
    // [thread-safe, !audio-thread]
    void (*request_flush)(const clap_host_t* host);
} clap_host_params_t;

// clap.state

typedef struct clap_plugin_state {
    // [main-thread]
    bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    // [main-thread]
    bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;

// Tells the host the plug-in's saved state has changed.
typedef struct clap_host_state {
    // [main-thread]
    void (*mark_dirty)(const clap_host_t* host);
} clap_host_state_t;

// clap.audio-ports

typedef struct clap_audio_port_info {
    // One audio port; the 256-byte name puts flags at 260 and channel_count at 264, then 4 bytes
    // of padding put the port_type pointer at 272.
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    clap_id in_place_pair;
} clap_audio_port_info_t;

// The plug-in's audio port table, asked separately for input and output ports.
typedef struct clap_plugin_audio_ports {
    // [main-thread]
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    // [main-thread]
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;

// Calls the plug-in makes to the host about its audio ports.
typedef struct clap_host_audio_ports {
    // [main-thread]
    bool (*is_rescan_flag_supported)(const clap_host_t* host, uint32_t flag);
    // [main-thread]
    void (*rescan)(const clap_host_t* host, uint32_t flags);
} clap_host_audio_ports_t;

// clap.note-ports

typedef struct clap_note_port_info {
    // One note port; all fields are 4-byte aligned, so the size is 12 + 256 = 268 with no padding.
    clap_id id;
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
} clap_note_port_info_t;

// The plug-in's note port table, asked separately for input and output ports.
typedef struct clap_plugin_note_ports {
    // [main-thread]
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    // [main-thread]
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                clap_note_port_info_t* info);
} clap_plugin_note_ports_t;

// Host calls about note ports and the dialects the host accepts.
typedef struct clap_host_note_ports {
    // [main-thread]
    uint32_t (*supported_dialects)(const clap_host_t* host);
    // [main-thread]
    void (*rescan)(const clap_host_t* host, uint32_t flags);
} clap_host_note_ports_t;

// clap.latency

typedef struct clap_plugin_latency {
    // [main-thread & (being-activated | active)]
    uint32_t (*get)(const clap_plugin_t* plugin);
} clap_plugin_latency_t;

// Tells the host the latency changed, only while the plug-in is being activated.
typedef struct clap_host_latency {
    // [main-thread & being-activated]
    void (*changed)(const clap_host_t* host);
} clap_host_latency_t;

// clap.gui

typedef void* clap_hwnd;
// Native view pointer for the cocoa window api.
typedef void* clap_nsview;
// unsigned long, 8 bytes on LP64, so it fills the union slot as the pointers do.
typedef unsigned long clap_xwnd;

// api picks the member; every member sits at offset 8, after the api pointer.
typedef struct clap_window {
    const char* api;
    union {
        clap_nsview cocoa;
        clap_xwnd x11;
        clap_hwnd win32;
        void* ptr;
    };
} clap_window_t;

// Three 1-byte bools at 0, 1 and 2, then 1 byte of padding before the first uint32 at 4: 12 bytes.
typedef struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

// Fifteen function pointers, 120 bytes; set_parent is for embedded windows and set_transient and
// suggest_title for floating ones.
typedef struct clap_plugin_gui {
    // [main-thread]
    bool (*is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    // [main-thread]
    bool (*get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
    // [main-thread]
    bool (*create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    // [main-thread]
    void (*destroy)(const clap_plugin_t* plugin);
    // [main-thread]
    bool (*set_scale)(const clap_plugin_t* plugin, double scale);
    // [main-thread]
    bool (*get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    // [main-thread]
    bool (*can_resize)(const clap_plugin_t* plugin);
    // [main-thread]
    bool (*get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    // [main-thread]
    bool (*adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    // [main-thread]
    bool (*set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    // [main-thread & !floating]
    bool (*set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
    // [main-thread & floating]
    bool (*set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
    // [main-thread & floating]
    void (*suggest_title)(const clap_plugin_t* plugin, const char* title);
    // [main-thread]
    bool (*show)(const clap_plugin_t* plugin);
    // [main-thread]
    bool (*hide)(const clap_plugin_t* plugin);
} clap_plugin_gui_t;

// Requests the plug-in's editor makes to the host; each may be called from any thread.
typedef struct clap_host_gui {
    // [thread-safe]
    void (*resize_hints_changed)(const clap_host_t* host);
    // [thread-safe]
    bool (*request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);
    // [thread-safe]
    bool (*request_show)(const clap_host_t* host);
    // [thread-safe]
    bool (*request_hide)(const clap_host_t* host);
    // [thread-safe]
    void (*closed)(const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;

// clap.timer-support

typedef struct clap_plugin_timer_support {
    // [main-thread]
    void (*on_timer)(const clap_plugin_t* plugin, clap_id timer_id);
} clap_plugin_timer_support_t;

// register_timer writes the new timer's id through timer_id, the id later passed to on_timer and
// unregister_timer.
typedef struct clap_host_timer_support {
    // [main-thread]
    bool (*register_timer)(const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
    // [main-thread]
    bool (*unregister_timer)(const clap_host_t* host, clap_id timer_id);
} clap_host_timer_support_t;

// clap.log

typedef struct clap_host_log {
    // [thread-safe]
    void (*log)(const clap_host_t* host, clap_log_severity severity, const char* msg);
} clap_host_log_t;

// clap.thread-check

typedef struct clap_host_thread_check {
    // [thread-safe]
    bool (*is_main_thread)(const clap_host_t* host);
    // [thread-safe]
    bool (*is_audio_thread)(const clap_host_t* host);
} clap_host_thread_check_t;

// clap.posix-fd-support

typedef struct clap_plugin_posix_fd_support {
    // [main-thread]
    void (*on_fd)(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

// Host calls to watch, change or stop watching a file descriptor; readiness comes back through the
// plug-in's on_fd.
typedef struct clap_host_posix_fd_support {
    // [main-thread]
    bool (*register_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    // [main-thread]
    bool (*modify_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    // [main-thread]
    bool (*unregister_fd)(const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;

}  // extern "C"

// ---------------------------------------------------------------------------
// Layout checks (x86-64, LP64)
// ---------------------------------------------------------------------------

static_assert(sizeof(void*) == 8 && sizeof(long) == 8, "the layout checks below are for LP64");
// The offsets below assume a 1-byte bool and an 8-byte double.
static_assert(sizeof(bool) == 1 && sizeof(double) == 8);

// The message joins the type and field names, e.g. "clap_host_t" "." "name" " is misplaced".
#define CLAP_ABI_AT(type, field, offset) \
    static_assert(offsetof(type, field) == (offset), #type "." #field " is misplaced")

// Three uint32 fields, 12 bytes with 4-byte alignment.
static_assert(sizeof(clap_version_t) == 12 && alignof(clap_version_t) == 4);
CLAP_ABI_AT(clap_version_t, major, 0);
CLAP_ABI_AT(clap_version_t, minor, 4);
CLAP_ABI_AT(clap_version_t, revision, 8);

// 12 bytes of version, 4 of padding, three function pointers: 16 + 24 = 40.
static_assert(sizeof(clap_plugin_entry_t) == 40);
CLAP_ABI_AT(clap_plugin_entry_t, clap_version, 0);
CLAP_ABI_AT(clap_plugin_entry_t, init, 16);
CLAP_ABI_AT(clap_plugin_entry_t, deinit, 24);
CLAP_ABI_AT(clap_plugin_entry_t, get_factory, 32);

// Version and padding take 16 bytes, then nine pointers: 16 + 72 = 88.
static_assert(sizeof(clap_plugin_descriptor_t) == 88);
CLAP_ABI_AT(clap_plugin_descriptor_t, clap_version, 0);
CLAP_ABI_AT(clap_plugin_descriptor_t, id, 16);
CLAP_ABI_AT(clap_plugin_descriptor_t, name, 24);
CLAP_ABI_AT(clap_plugin_descriptor_t, vendor, 32);
CLAP_ABI_AT(clap_plugin_descriptor_t, url, 40);
CLAP_ABI_AT(clap_plugin_descriptor_t, manual_url, 48);
CLAP_ABI_AT(clap_plugin_descriptor_t, support_url, 56);
CLAP_ABI_AT(clap_plugin_descriptor_t, version, 64);
CLAP_ABI_AT(clap_plugin_descriptor_t, description, 72);
CLAP_ABI_AT(clap_plugin_descriptor_t, features, 80);

// 16 bytes of version and padding, five data pointers and four function pointers: 16 + 72 = 88.
static_assert(sizeof(clap_host_t) == 88);
CLAP_ABI_AT(clap_host_t, clap_version, 0);
CLAP_ABI_AT(clap_host_t, host_data, 16);
CLAP_ABI_AT(clap_host_t, name, 24);
CLAP_ABI_AT(clap_host_t, vendor, 32);
CLAP_ABI_AT(clap_host_t, url, 40);
CLAP_ABI_AT(clap_host_t, version, 48);
CLAP_ABI_AT(clap_host_t, get_extension, 56);
CLAP_ABI_AT(clap_host_t, request_restart, 64);
CLAP_ABI_AT(clap_host_t, request_process, 72);
CLAP_ABI_AT(clap_host_t, request_callback, 80);

// 4 + 4 + 2 + 2 + 4 = 16 bytes.
static_assert(sizeof(clap_event_header_t) == 16 && alignof(clap_event_header_t) == 4);
CLAP_ABI_AT(clap_event_header_t, size, 0);
CLAP_ABI_AT(clap_event_header_t, time, 4);
CLAP_ABI_AT(clap_event_header_t, space_id, 8);
CLAP_ABI_AT(clap_event_header_t, type, 10);
CLAP_ABI_AT(clap_event_header_t, flags, 12);

// velocity at 32 plus 8 bytes gives 40.
static_assert(sizeof(clap_event_note_t) == 40);
CLAP_ABI_AT(clap_event_note_t, header, 0);
CLAP_ABI_AT(clap_event_note_t, note_id, 16);
CLAP_ABI_AT(clap_event_note_t, port_index, 20);
CLAP_ABI_AT(clap_event_note_t, channel, 22);
CLAP_ABI_AT(clap_event_note_t, key, 24);
CLAP_ABI_AT(clap_event_note_t, velocity, 32);

// key at 28 takes 2 bytes, then 2 bytes of padding put value at 32.
static_assert(sizeof(clap_event_note_expression_t) == 40);
CLAP_ABI_AT(clap_event_note_expression_t, header, 0);
CLAP_ABI_AT(clap_event_note_expression_t, expression_id, 16);
CLAP_ABI_AT(clap_event_note_expression_t, note_id, 20);
CLAP_ABI_AT(clap_event_note_expression_t, port_index, 24);
CLAP_ABI_AT(clap_event_note_expression_t, channel, 26);
CLAP_ABI_AT(clap_event_note_expression_t, key, 28);
CLAP_ABI_AT(clap_event_note_expression_t, value, 32);

// key ends at 42, padding to 48, value up to 56.
static_assert(sizeof(clap_event_param_value_t) == 56);
CLAP_ABI_AT(clap_event_param_value_t, header, 0);
CLAP_ABI_AT(clap_event_param_value_t, param_id, 16);
CLAP_ABI_AT(clap_event_param_value_t, cookie, 24);
CLAP_ABI_AT(clap_event_param_value_t, note_id, 32);
CLAP_ABI_AT(clap_event_param_value_t, port_index, 36);
CLAP_ABI_AT(clap_event_param_value_t, channel, 38);
CLAP_ABI_AT(clap_event_param_value_t, key, 40);
CLAP_ABI_AT(clap_event_param_value_t, value, 48);

static_assert(sizeof(clap_event_param_mod_t) == 56);
CLAP_ABI_AT(clap_event_param_mod_t, header, 0);
CLAP_ABI_AT(clap_event_param_mod_t, param_id, 16);
CLAP_ABI_AT(clap_event_param_mod_t, cookie, 24);
CLAP_ABI_AT(clap_event_param_mod_t, note_id, 32);
CLAP_ABI_AT(clap_event_param_mod_t, port_index, 36);
CLAP_ABI_AT(clap_event_param_mod_t, channel, 38);
CLAP_ABI_AT(clap_event_param_mod_t, key, 40);
CLAP_ABI_AT(clap_event_param_mod_t, amount, 48);

// No padding, as all fields are 4-byte aligned.
static_assert(sizeof(clap_event_param_gesture_t) == 20);
CLAP_ABI_AT(clap_event_param_gesture_t, header, 0);
CLAP_ABI_AT(clap_event_param_gesture_t, param_id, 16);

// flags at 16 is followed by 4 bytes of padding; the two uint16 time signature fields end at 104.
static_assert(sizeof(clap_event_transport_t) == 104);
CLAP_ABI_AT(clap_event_transport_t, header, 0);
CLAP_ABI_AT(clap_event_transport_t, flags, 16);
CLAP_ABI_AT(clap_event_transport_t, song_pos_beats, 24);
CLAP_ABI_AT(clap_event_transport_t, song_pos_seconds, 32);
CLAP_ABI_AT(clap_event_transport_t, tempo, 40);
CLAP_ABI_AT(clap_event_transport_t, tempo_inc, 48);
CLAP_ABI_AT(clap_event_transport_t, loop_start_beats, 56);
CLAP_ABI_AT(clap_event_transport_t, loop_end_beats, 64);
CLAP_ABI_AT(clap_event_transport_t, loop_start_seconds, 72);
CLAP_ABI_AT(clap_event_transport_t, loop_end_seconds, 80);
CLAP_ABI_AT(clap_event_transport_t, bar_start, 88);
CLAP_ABI_AT(clap_event_transport_t, bar_number, 96);
CLAP_ABI_AT(clap_event_transport_t, tsig_num, 100);
CLAP_ABI_AT(clap_event_transport_t, tsig_denom, 102);

// 16 + 2 + 3 = 21, rounded up to 24.
static_assert(sizeof(clap_event_midi_t) == 24);
CLAP_ABI_AT(clap_event_midi_t, header, 0);
CLAP_ABI_AT(clap_event_midi_t, port_index, 16);
CLAP_ABI_AT(clap_event_midi_t, data, 18);

// The pointer needs 8-byte alignment, so it sits at 24, not 18; size at 32, rounded to 40.
static_assert(sizeof(clap_event_midi_sysex_t) == 40);
CLAP_ABI_AT(clap_event_midi_sysex_t, header, 0);
CLAP_ABI_AT(clap_event_midi_sysex_t, port_index, 16);
CLAP_ABI_AT(clap_event_midi_sysex_t, buffer, 24);
CLAP_ABI_AT(clap_event_midi_sysex_t, size, 32);

// 16 + 2, padding to 20, then 16 bytes of data: 36.
static_assert(sizeof(clap_event_midi2_t) == 36);
CLAP_ABI_AT(clap_event_midi2_t, header, 0);
CLAP_ABI_AT(clap_event_midi2_t, port_index, 16);
CLAP_ABI_AT(clap_event_midi2_t, data, 20);

// Three 8-byte fields.
static_assert(sizeof(clap_input_events_t) == 24);
CLAP_ABI_AT(clap_input_events_t, ctx, 0);
CLAP_ABI_AT(clap_input_events_t, size, 8);
CLAP_ABI_AT(clap_input_events_t, get, 16);

// Two 8-byte fields.
static_assert(sizeof(clap_output_events_t) == 16);
CLAP_ABI_AT(clap_output_events_t, ctx, 0);
CLAP_ABI_AT(clap_output_events_t, try_push, 8);

// Two pointers, two uint32 and a uint64: 8 + 8 + 4 + 4 + 8 = 32.
static_assert(sizeof(clap_audio_buffer_t) == 32);
CLAP_ABI_AT(clap_audio_buffer_t, data32, 0);
CLAP_ABI_AT(clap_audio_buffer_t, data64, 8);
CLAP_ABI_AT(clap_audio_buffer_t, channel_count, 16);
CLAP_ABI_AT(clap_audio_buffer_t, latency, 20);
CLAP_ABI_AT(clap_audio_buffer_t, constant_mask, 24);

// frames_count at 8 is followed by 4 bytes of padding so the transport pointer is at 16.
static_assert(sizeof(clap_process_t) == 64);
CLAP_ABI_AT(clap_process_t, steady_time, 0);
CLAP_ABI_AT(clap_process_t, frames_count, 8);
CLAP_ABI_AT(clap_process_t, transport, 16);
CLAP_ABI_AT(clap_process_t, audio_inputs, 24);
CLAP_ABI_AT(clap_process_t, audio_outputs, 32);
CLAP_ABI_AT(clap_process_t, audio_inputs_count, 40);
CLAP_ABI_AT(clap_process_t, audio_outputs_count, 44);
CLAP_ABI_AT(clap_process_t, in_events, 48);
CLAP_ABI_AT(clap_process_t, out_events, 56);

// Two data pointers and ten function pointers: 12 * 8 = 96.
static_assert(sizeof(clap_plugin_t) == 96);
CLAP_ABI_AT(clap_plugin_t, desc, 0);
CLAP_ABI_AT(clap_plugin_t, plugin_data, 8);
CLAP_ABI_AT(clap_plugin_t, init, 16);
CLAP_ABI_AT(clap_plugin_t, destroy, 24);
CLAP_ABI_AT(clap_plugin_t, activate, 32);
CLAP_ABI_AT(clap_plugin_t, deactivate, 40);
CLAP_ABI_AT(clap_plugin_t, start_processing, 48);
CLAP_ABI_AT(clap_plugin_t, stop_processing, 56);
CLAP_ABI_AT(clap_plugin_t, reset, 64);
CLAP_ABI_AT(clap_plugin_t, process, 72);
CLAP_ABI_AT(clap_plugin_t, get_extension, 80);
CLAP_ABI_AT(clap_plugin_t, on_main_thread, 88);

// Three function pointers.
static_assert(sizeof(clap_plugin_factory_t) == 24);
CLAP_ABI_AT(clap_plugin_factory_t, get_plugin_count, 0);
CLAP_ABI_AT(clap_plugin_factory_t, get_plugin_descriptor, 8);
CLAP_ABI_AT(clap_plugin_factory_t, create_plugin, 16);

// ctx and read, 8 bytes each.
static_assert(sizeof(clap_istream_t) == 16);
CLAP_ABI_AT(clap_istream_t, ctx, 0);
CLAP_ABI_AT(clap_istream_t, read, 8);

// ctx and write, 8 bytes each.
static_assert(sizeof(clap_ostream_t) == 16);
CLAP_ABI_AT(clap_ostream_t, ctx, 0);
CLAP_ABI_AT(clap_ostream_t, write, 8);

// default_value at 1312 plus 8 bytes: 1320.
static_assert(sizeof(clap_param_info_t) == 1320);
CLAP_ABI_AT(clap_param_info_t, id, 0);
CLAP_ABI_AT(clap_param_info_t, flags, 4);
CLAP_ABI_AT(clap_param_info_t, cookie, 8);
CLAP_ABI_AT(clap_param_info_t, name, 16);
CLAP_ABI_AT(clap_param_info_t, module, 272);
CLAP_ABI_AT(clap_param_info_t, min_value, 1296);
CLAP_ABI_AT(clap_param_info_t, max_value, 1304);
CLAP_ABI_AT(clap_param_info_t, default_value, 1312);

// Six function pointers.
static_assert(sizeof(clap_plugin_params_t) == 48);
CLAP_ABI_AT(clap_plugin_params_t, count, 0);
CLAP_ABI_AT(clap_plugin_params_t, get_info, 8);
CLAP_ABI_AT(clap_plugin_params_t, get_value, 16);
CLAP_ABI_AT(clap_plugin_params_t, value_to_text, 24);
CLAP_ABI_AT(clap_plugin_params_t, text_to_value, 32);
CLAP_ABI_AT(clap_plugin_params_t, flush, 40);

// Three function pointers.
static_assert(sizeof(clap_host_params_t) == 24);
CLAP_ABI_AT(clap_host_params_t, rescan, 0);
CLAP_ABI_AT(clap_host_params_t, clear, 8);
CLAP_ABI_AT(clap_host_params_t, request_flush, 16);

// save and load, 8 bytes each.
static_assert(sizeof(clap_plugin_state_t) == 16);
CLAP_ABI_AT(clap_plugin_state_t, save, 0);
CLAP_ABI_AT(clap_plugin_state_t, load, 8);

// One function pointer.
static_assert(sizeof(clap_host_state_t) == 8);
CLAP_ABI_AT(clap_host_state_t, mark_dirty, 0);

// in_place_pair at 280 ends at 284, rounded to 288 for the pointer's 8-byte alignment.
static_assert(sizeof(clap_audio_port_info_t) == 288);
CLAP_ABI_AT(clap_audio_port_info_t, id, 0);
CLAP_ABI_AT(clap_audio_port_info_t, name, 4);
CLAP_ABI_AT(clap_audio_port_info_t, flags, 260);
CLAP_ABI_AT(clap_audio_port_info_t, channel_count, 264);
CLAP_ABI_AT(clap_audio_port_info_t, port_type, 272);
CLAP_ABI_AT(clap_audio_port_info_t, in_place_pair, 280);

// Two function pointers.
static_assert(sizeof(clap_plugin_audio_ports_t) == 16);
CLAP_ABI_AT(clap_plugin_audio_ports_t, count, 0);
CLAP_ABI_AT(clap_plugin_audio_ports_t, get, 8);

// Two function pointers.
static_assert(sizeof(clap_host_audio_ports_t) == 16);
CLAP_ABI_AT(clap_host_audio_ports_t, is_rescan_flag_supported, 0);
CLAP_ABI_AT(clap_host_audio_ports_t, rescan, 8);

// 4-byte alignment, so 268 is not rounded.
static_assert(sizeof(clap_note_port_info_t) == 268);
CLAP_ABI_AT(clap_note_port_info_t, id, 0);
CLAP_ABI_AT(clap_note_port_info_t, supported_dialects, 4);
CLAP_ABI_AT(clap_note_port_info_t, preferred_dialect, 8);
CLAP_ABI_AT(clap_note_port_info_t, name, 12);

// Two function pointers.
static_assert(sizeof(clap_plugin_note_ports_t) == 16);
CLAP_ABI_AT(clap_plugin_note_ports_t, count, 0);
CLAP_ABI_AT(clap_plugin_note_ports_t, get, 8);

// Two function pointers.
static_assert(sizeof(clap_host_note_ports_t) == 16);
CLAP_ABI_AT(clap_host_note_ports_t, supported_dialects, 0);
CLAP_ABI_AT(clap_host_note_ports_t, rescan, 8);

// One function pointer.
static_assert(sizeof(clap_plugin_latency_t) == 8);
CLAP_ABI_AT(clap_plugin_latency_t, get, 0);

// One function pointer.
static_assert(sizeof(clap_host_latency_t) == 8);
CLAP_ABI_AT(clap_host_latency_t, changed, 0);

// The api pointer and the 8-byte union.
static_assert(sizeof(clap_window_t) == 16);
CLAP_ABI_AT(clap_window_t, api, 0);
// All four union members share offset 8.
CLAP_ABI_AT(clap_window_t, cocoa, 8);
CLAP_ABI_AT(clap_window_t, x11, 8);
CLAP_ABI_AT(clap_window_t, win32, 8);
CLAP_ABI_AT(clap_window_t, ptr, 8);

// Three bools, 1 byte of padding, two uint32.
static_assert(sizeof(clap_gui_resize_hints_t) == 12);
CLAP_ABI_AT(clap_gui_resize_hints_t, can_resize_horizontally, 0);
CLAP_ABI_AT(clap_gui_resize_hints_t, can_resize_vertically, 1);
CLAP_ABI_AT(clap_gui_resize_hints_t, preserve_aspect_ratio, 2);
CLAP_ABI_AT(clap_gui_resize_hints_t, aspect_ratio_width, 4);
CLAP_ABI_AT(clap_gui_resize_hints_t, aspect_ratio_height, 8);

// Fifteen function pointers: 15 * 8 = 120.
static_assert(sizeof(clap_plugin_gui_t) == 120);
CLAP_ABI_AT(clap_plugin_gui_t, is_api_supported, 0);
CLAP_ABI_AT(clap_plugin_gui_t, get_preferred_api, 8);
CLAP_ABI_AT(clap_plugin_gui_t, create, 16);
CLAP_ABI_AT(clap_plugin_gui_t, destroy, 24);
CLAP_ABI_AT(clap_plugin_gui_t, set_scale, 32);
CLAP_ABI_AT(clap_plugin_gui_t, get_size, 40);
CLAP_ABI_AT(clap_plugin_gui_t, can_resize, 48);
CLAP_ABI_AT(clap_plugin_gui_t, get_resize_hints, 56);
CLAP_ABI_AT(clap_plugin_gui_t, adjust_size, 64);
CLAP_ABI_AT(clap_plugin_gui_t, set_size, 72);
CLAP_ABI_AT(clap_plugin_gui_t, set_parent, 80);
CLAP_ABI_AT(clap_plugin_gui_t, set_transient, 88);
CLAP_ABI_AT(clap_plugin_gui_t, suggest_title, 96);
CLAP_ABI_AT(clap_plugin_gui_t, show, 104);
CLAP_ABI_AT(clap_plugin_gui_t, hide, 112);

// Five function pointers: 5 * 8 = 40.
static_assert(sizeof(clap_host_gui_t) == 40);
CLAP_ABI_AT(clap_host_gui_t, resize_hints_changed, 0);
CLAP_ABI_AT(clap_host_gui_t, request_resize, 8);
CLAP_ABI_AT(clap_host_gui_t, request_show, 16);
CLAP_ABI_AT(clap_host_gui_t, request_hide, 24);
CLAP_ABI_AT(clap_host_gui_t, closed, 32);

// One function pointer.
static_assert(sizeof(clap_plugin_timer_support_t) == 8);
CLAP_ABI_AT(clap_plugin_timer_support_t, on_timer, 0);

// Two function pointers.
static_assert(sizeof(clap_host_timer_support_t) == 16);
CLAP_ABI_AT(clap_host_timer_support_t, register_timer, 0);
CLAP_ABI_AT(clap_host_timer_support_t, unregister_timer, 8);

// One function pointer.
static_assert(sizeof(clap_host_log_t) == 8);
CLAP_ABI_AT(clap_host_log_t, log, 0);

// Two function pointers.
static_assert(sizeof(clap_host_thread_check_t) == 16);
CLAP_ABI_AT(clap_host_thread_check_t, is_main_thread, 0);
CLAP_ABI_AT(clap_host_thread_check_t, is_audio_thread, 8);

// One function pointer.
static_assert(sizeof(clap_plugin_posix_fd_support_t) == 8);
CLAP_ABI_AT(clap_plugin_posix_fd_support_t, on_fd, 0);

// Three function pointers: 3 * 8 = 24.
static_assert(sizeof(clap_host_posix_fd_support_t) == 24);
CLAP_ABI_AT(clap_host_posix_fd_support_t, register_fd, 0);
CLAP_ABI_AT(clap_host_posix_fd_support_t, modify_fd, 8);
CLAP_ABI_AT(clap_host_posix_fd_support_t, unregister_fd, 16);

#undef CLAP_ABI_AT
