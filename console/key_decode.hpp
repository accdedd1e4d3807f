#pragma once

#include <cstddef>
#include <initializer_list>

namespace console {

// Whether a locale name (the value of LC_ALL, LC_CTYPE or LANG) names the
// UTF-8 character set: "C.UTF-8", "es_ES.utf8", "de_DE.UTF-8@euro", or
// "UTF-8" alone as some systems set LC_CTYPE. Read from the name, as
// readline and less do when the locale itself is not installed, so that
// the decision needs no setlocale and no locale files.
constexpr bool names_utf8(const char *locale)
{
    if (locale == nullptr)
        return false;
    const char *codeset = locale;
    for (const char *c = locale; *c != '\0' && *c != '@'; ++c)
        if (*c == '.')
            codeset = c + 1;
    constexpr char wanted[] = "utf8";
    std::size_t matched = 0;
    for (const char *c = codeset; *c != '\0' && *c != '@'; ++c) {
        if (*c == '-' || *c == '_')
            continue;
        const char lower = *c >= 'A' && *c <= 'Z' ? static_cast<char>(*c - 'A' + 'a') : *c;
        if (matched == sizeof wanted - 1 || lower != wanted[matched])
            return false;
        ++matched;
    }
    return matched == sizeof wanted - 1;
}

// The character set of the locale's character type, as the C library picks
// it: the first of LC_ALL, LC_CTYPE and LANG that is set and not empty.
constexpr bool locale_is_utf8(const char *lc_all, const char *lc_ctype, const char *lang)
{
    for (const char *name : {lc_all, lc_ctype, lang})
        if (name != nullptr && *name != '\0')
            return names_utf8(name);
    return false;
}

// How many of the bytes at the front of a buffer make up the first key, and
// whether more bytes could still belong to it (an ESC or a UTF-8 lead byte at
// the end of what has arrived).
struct KeyExtent {
    std::size_t length;
    bool complete;
};

namespace detail {

constexpr unsigned char escape = 0x1b;

// A UTF-8 character of 2 to 4 bytes from a UTF-8 terminal, or any other
// single byte. A byte that does not continue the character ends it, so a
// Latin-1 byte alone is one key; from a terminal that is not UTF-8 every
// byte is one, and nothing after it is read to see.
constexpr KeyExtent character_extent(const unsigned char *bytes, std::size_t size, bool utf8)
{
    if (!utf8)
        return {1, true};
    const unsigned char lead = bytes[0];
    std::size_t needed = 1;
    if (lead >= 0xc2 && lead <= 0xdf)
        needed = 2;
    else if (lead >= 0xe0 && lead <= 0xef)
        needed = 3;
    else if (lead >= 0xf0 && lead <= 0xf4)
        needed = 4;
    std::size_t n = 1;
    while (n < needed && n < size && (bytes[n] & 0xc0) == 0x80)
        ++n;
    if (n < needed && n == size)
        return {n, false};
    return {n, true};
}

} // namespace detail

// Keys: ESC [ params final (CSI), ESC O x (SS3), Alt+key (ESC and the
// character after it, or ESC ESC), a lone ESC, a UTF-8 character of 2 to 4
// bytes (where the terminal sends UTF-8), or any other single byte. `size`
// must be at least 1.
constexpr KeyExtent key_extent(const unsigned char *bytes, std::size_t size, bool utf8)
{
    if (bytes[0] != detail::escape)
        return detail::character_extent(bytes, size, utf8);
    if (size == 1)
        return {1, false};
    if (bytes[1] == 'O')
        return size >= 3 ? KeyExtent{3, true} : KeyExtent{2, false};
    if (bytes[1] == detail::escape)
        return {2, true};
    if (bytes[1] != '[') {
        const KeyExtent alt = detail::character_extent(bytes + 1, size - 1, utf8);
        return {alt.length + 1, alt.complete};
    }
    std::size_t n = 2;
    while (n < size && bytes[n] >= 0x20 && bytes[n] <= 0x3f)
        ++n;
    if (n == size)
        return {n, false};
    if (bytes[n] >= 0x40 && bytes[n] <= 0x7e)
        return {n + 1, true};
    return {n, true};
}

} // namespace console
