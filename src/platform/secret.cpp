/*
 * Holds the secret in one heap buffer of capacity_ bytes, with the value in its first size_, and
 * zeroes bytes with explicit_bzero once they stop holding the value. assign, append and
 * edit_buffer grow through reserve, which copies into a fresh buffer and wipes the old one.
 * release wipes the whole capacity before freeing it.
 */
#include "platform/secret.hpp"

#include <cstring>
#include <string.h>

namespace quill::platform {

void wipe(void* data, std::size_t size) {
    if (data != nullptr && size > 0) explicit_bzero(data, size);
}

Secret& Secret::operator=(const Secret& other) {
    if (this != &other) assign(other.view());
    return *this;
}

Secret::Secret(Secret&& other) noexcept
    : data_(std::move(other.data_)), size_(other.size_), capacity_(other.capacity_) {
    other.size_ = 0;
    other.capacity_ = 0;
}

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::move(other.data_);
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.size_ = 0;
        other.capacity_ = 0;
    }
    return *this;
}

void Secret::release() {
    wipe(data_.get(), capacity_);
    data_.reset();
    size_ = 0;
    capacity_ = 0;
}

// Grows into a fresh buffer; the old one is wiped before it is freed.
void Secret::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    // Doubling keeps repeated appends cheap, and there is a floor of 32 bytes: needing 45 bytes
    // with a capacity of 32 gives 64, and needing 100 with a capacity of 32 gives 100.
    std::size_t grown = capacity_ * 2 > capacity ? capacity_ * 2 : capacity;
    if (grown < 32) grown = 32;
    auto fresh = std::make_unique<char[]>(grown);
    if (size_ > 0) std::memcpy(fresh.get(), data_.get(), size_);
    wipe(data_.get(), capacity_);
    data_ = std::move(fresh);
    capacity_ = grown;
}

void Secret::assign(std::string_view text) {
    // The old value is wiped whole even when the new one is shorter.
    wipe(data_.get(), capacity_);
    size_ = 0;
    reserve(text.size());
    if (!text.empty()) std::memcpy(data_.get(), text.data(), text.size());
    size_ = text.size();
}

void Secret::append(std::string_view text) {
    reserve(size_ + text.size());
    if (!text.empty()) std::memcpy(data_.get() + size_, text.data(), text.size());
    size_ += text.size();
}

void Secret::pop_back_char() {
    while (size_ > 0) {
        // A byte of the form 10xxxxxx continues a UTF-8 character, and each removed byte is
        // zeroed. For a trailing two-byte character C3 A9, A9 is removed first, then C3 is removed
        // and ends the loop.
        unsigned char c = static_cast<unsigned char>(data_[--size_]);
        data_[size_] = 0;
        if ((c & 0xC0) != 0x80) break;  // stop after the lead byte
    }
}

char* Secret::edit_buffer(std::size_t capacity) {
    reserve(capacity + 1);
    return data_.get();
}

void Secret::adopt_edit() {
    if (capacity_ == 0) return;
    data_[capacity_ - 1] = 0;  // a widget that filled the buffer still ends inside it
    // strnlen finds the end of the widget's text, and the bytes after it (leftovers of a longer
    // earlier edit) are zeroed so every byte past the value is zero again.
    size_ = ::strnlen(data_.get(), capacity_);
    wipe(data_.get() + size_, capacity_ - size_);
}

void Secret::clear() {
    wipe(data_.get(), capacity_);
    size_ = 0;
}

}  // namespace quill::platform
