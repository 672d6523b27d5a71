#pragma once
// What the conformance check knows of one plug-in beyond what CLAP tells it, read from a profile
// the plug-in's maker supplies: the parameters its streams leave alone, tighter sample bounds,
// noise sources that never fall silent, and the sounds its streams start from. Without a profile
// the check treats a plug-in as any CLAP instrument.
//
// A profile is text, one line each, "#" starting a comment line; a field with blanks is quoted
// ("Chorus Hiss", with \" and \\ inside):
//   plugin ID                          the plug-in id the profile is for (one, first)
//   keep NAME                          a parameter the streams never automate
//   bound LIMIT [when NAME=VALUE]      no sample larger than LIMIT (while the sound sets the
//                                      parameter to at least that value)
//   noise WORD NAME FLOOR [when NAME=VALUE]
//                                      a sound with the parameter above its minimum (and the
//                                      condition) never falls silent: its tail must first settle
//                                      below FLOOR, then, with the parameter at its minimum,
//                                      reach exact zeros; WORD names it in the report ("hiss")
//   record MAGIC VERSION               the plug-in's state records begin with the 4 bytes MAGIC,
//                                      then the format VERSION and an entry count (32 bits
//                                      each, little-endian): the check also sends records of
//                                      that shape that claim too many entries or another version
//   presets SET                        the streams also start from each preset of a set the
//                                      running host offers
//   patch default|first NAME SETTING...
//                                      and from the default sound, or the first sound so far,
//                                      with these "Name=value" settings on top; "{}" in NAME
//                                      stands for the first sound's name
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace polymobbet::host {

struct CheckBound {
    float limit = 0.0f;
    std::string when;  // "Name=value"; empty: always
};

struct CheckNoise {
    std::string word;
    std::string param;
    float floor = 0.0f;
    std::string when;  // "Name=value"; empty: whenever the parameter is above its minimum
};

struct CheckPatchSpec {
    bool from_first = false;
    std::string name;
    std::vector<std::string> settings;
};

struct CheckProfile {
    std::string plugin_id;  // empty: no profile
    std::vector<std::string> kept;
    std::vector<CheckBound> bounds;
    std::vector<CheckNoise> noises;
    std::string record_magic;  // empty: the record format is unknown
    uint32_t record_version = 0;
    std::vector<std::string> preset_sets;
    std::vector<CheckPatchSpec> patches;

    bool empty() const { return plugin_id.empty(); }
};

// Throws UsageError naming `source` and the line ("FILE line 3: ...").
CheckProfile parse_check_profile(std::string_view text, const std::string& source);

}  // namespace polymobbet::host
