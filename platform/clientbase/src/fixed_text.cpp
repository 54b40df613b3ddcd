/*
 * Builds NUL-terminated text in a caller-owned buffer without allocating; each add stops one byte
 * short of capacity and drops what does not fit, and the number formatters build their digits in
 * stack arrays and then pass them through add.
 */
#include "fixed_text.h"

FixedText::FixedText(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity)
{
    if (capacity_ > 0)
        buffer_[0] = '\0';
}

FixedText& FixedText::add(const char* text)
{
    while (text && *text && size_ + 1 < capacity_)
        buffer_[size_++] = *text++;
    if (capacity_ > 0)
        buffer_[size_] = '\0';
    return *this;
}

FixedText& FixedText::addNumber(unsigned long long value, int minDigits)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < 24);
    // Leading zeros pad up to minDigits: value 7 with minDigits 3 gives "007".
    while (count < minDigits && count < 24)
        digits[count++] = '0';
    char out[25];
    for (int i = 0; i < count; ++i)
        out[i] = digits[count - 1 - i];
    out[count] = '\0';
    return add(out);
}

FixedText& FixedText::addHex(unsigned long long value)
{
    static const char hex[] = "0123456789abcdef";
    // Unpadded lowercase: 255 gives "0xff"; sixteen digits, the prefix and the NUL fill the 19
    // bytes.
    char out[19] = {'0', 'x'};
    int count = 0;
    char digits[16];
    do {
        digits[count++] = hex[value & 0xf];
        value >>= 4;
    } while (value != 0);
    for (int i = 0; i < count; ++i)
        out[2 + i] = digits[count - 1 - i];
    out[2 + count] = '\0';
    return add(out);
}
