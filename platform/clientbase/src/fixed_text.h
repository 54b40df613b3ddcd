#pragma once

#include <cstddef>

// Text assembly without allocation, for use inside signal handlers.
class FixedText {
public:
    FixedText(char* buffer, size_t capacity);

    FixedText& add(const char* text);
    FixedText& addNumber(unsigned long long value, int minDigits = 1);
    FixedText& addHex(unsigned long long value);
    const char* text() const { return buffer_; }
    size_t size() const { return size_; }

private:
    char* buffer_;
    size_t capacity_;
    size_t size_ = 0;
};
