#pragma once
// A main-thread holder that admits several readers or one writer and never waits:
// a borrow that cannot be had right now simply fails.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace tessiline {

template <typename T>
class SharedCell {
public:
    explicit SharedCell(std::unique_ptr<T> value) : value_(std::move(value)) {}

    class ReadGuard {
    public:
        explicit ReadGuard(SharedCell* cell) : cell_(cell) { ++cell_->readers_; }
        ReadGuard(ReadGuard&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
        ReadGuard(const ReadGuard&) = delete;
        ReadGuard& operator=(const ReadGuard&) = delete;
        ReadGuard& operator=(ReadGuard&&) = delete;
        ~ReadGuard() {
            if (cell_) --cell_->readers_;
        }
        const T& operator*() const { return *cell_->value_; }
        const T* operator->() const { return cell_->value_.get(); }

    private:
        SharedCell* cell_;
    };

    class WriteGuard {
    public:
        explicit WriteGuard(SharedCell* cell) : cell_(cell) { cell_->writing_ = true; }
        WriteGuard(WriteGuard&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
        WriteGuard(const WriteGuard&) = delete;
        WriteGuard& operator=(const WriteGuard&) = delete;
        WriteGuard& operator=(WriteGuard&&) = delete;
        ~WriteGuard() {
            if (cell_) cell_->writing_ = false;
        }
        T& operator*() const { return *cell_->value_; }
        T* operator->() const { return cell_->value_.get(); }

    private:
        SharedCell* cell_;
    };

    // Main thread. Empty when a writer holds the cell.
    std::optional<ReadGuard> try_read() {
        if (writing_) return std::nullopt;
        return std::optional<ReadGuard>(std::in_place, this);
    }
    // Main thread. Empty when anyone holds the cell.
    std::optional<WriteGuard> try_write() {
        if (writing_ || readers_ != 0) return std::nullopt;
        return std::optional<WriteGuard>(std::in_place, this);
    }
    bool is_free() const { return !writing_ && readers_ == 0; }
    bool is_writing() const { return writing_; }

private:
    std::unique_ptr<T> value_;
    uint32_t readers_ = 0;
    bool writing_ = false;
};

}  // namespace tessiline
