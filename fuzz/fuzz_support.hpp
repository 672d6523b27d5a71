#pragma once
// What the fuzz targets share: the product hosted in process, a reader of fuzz input and the
// way a target reports a broken rule.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "clap-abi/src/clap_abi.hpp"
#include "src/src/plugin_definition.hpp"
#include "tools/host_support/src/clap_module.hpp"
#include "tools/host_support/src/fake_host.hpp"

namespace polymobbet::fuzz {

// One open module for the whole run, as a host keeps it: the product's entry, linked into the
// fuzzer so that its code is instrumented.
inline std::shared_ptr<host::ClapModule> product_module() {
    static const std::shared_ptr<host::ClapModule> module =
        host::ClapModule::from_entry(&PRODUCT_ENTRY, "PolyMobbet (linked in)");
    return module;
}

// A host with every extension that keeps the plug-in's log to itself.
inline host::FakeHostOptions quiet_host() { return {host::HOST_EXT_ALL, nullptr}; }

// Stops the run: libFuzzer keeps the input that led here as a crash case. On stdout: the runs
// send the plug-in's stderr nowhere.
[[noreturn]] inline void fail(const char* rule) {
    std::fprintf(stdout, "broken rule: %s\n", rule);
    std::fflush(stdout);
    std::abort();
}

// The fuzz input read front to back; once it runs out every read gives zeros.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
    uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }
    uint64_t u64() { return u32() | (static_cast<uint64_t>(u32()) << 32); }
    double f64() {
        const uint64_t bits = u64();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace polymobbet::fuzz
