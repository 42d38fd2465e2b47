#pragma once
// Secret: text that must not linger in memory (passwords, PINs). Its whole buffer is overwritten
// with zeros whenever the value is replaced, cleared or released, and copies are explicit.

#include <cstddef>
#include <memory>
#include <string_view>

namespace quill::platform {

// Overwrites bytes in a way the optimiser may not drop.
void wipe(void* data, std::size_t size);

class Secret {
public:
    Secret() = default;
    explicit Secret(std::string_view text) { assign(text); }
    Secret(const Secret& other) { assign(other.view()); }
    Secret& operator=(const Secret& other);
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    ~Secret() { release(); }

    void assign(std::string_view text);
    void append(std::string_view text);
    // Removes the last UTF-8 character, if any.
    void pop_back_char();
    void clear();

    std::string_view view() const { return {data_.get(), size_}; }
    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool operator==(const Secret& other) const { return view() == other.view(); }

    // Editing in place, for a text widget that writes into a zero-terminated buffer of fixed
    // size. `edit_buffer` makes room for at least `capacity` bytes and the terminating zero (a
    // buffer that has to grow is replaced, the old one wiped) and returns the buffer, in which
    // every byte past the value is zero; `edit_capacity` is its size. Once the widget has written
    // into it, `adopt_edit` takes the zero-terminated text as the value and wipes what the
    // widget left behind the terminator.
    char* edit_buffer(std::size_t capacity);
    std::size_t edit_capacity() const { return capacity_; }
    void adopt_edit();

private:
    void release();
    void reserve(std::size_t capacity);

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace quill::platform
