#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace engine {

// Equality to the bit, member by member: +0 and -0 differ, a NaN equals itself, and padding
// bytes never count. Records take part by listing every member in bit_fields(), in order.
template <typename T>
bool same_bits(const T& a, const T& b);

namespace same_bits_detail {

template <typename T>
struct IsArray : std::false_type {};
template <typename T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};

template <typename T>
concept Record = requires(const T& t) {
    t.bit_fields();
};

template <typename A, typename B, std::size_t... I>
bool same_fields(const A& a, const B& b, std::index_sequence<I...>) {
    return (same_bits(std::get<I>(a), std::get<I>(b)) && ...);
}

constexpr std::size_t align_up(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }

// The size a record aligned to `align` would have with exactly the listed members laid out in
// order.
template <typename Tuple, std::size_t... I>
constexpr std::size_t laid_out_size(std::size_t align, std::index_sequence<I...>) {
    std::size_t end = 0;
    ((end = align_up(end, alignof(std::remove_cvref_t<std::tuple_element_t<I, Tuple>>)) +
            sizeof(std::remove_cvref_t<std::tuple_element_t<I, Tuple>>)),
     ...);
    return align_up(end, align);
}

}  // namespace same_bits_detail

// The size the members a tuple lists take laid out in order, rounded up to `align`: where it is
// the size of the bytes they are meant to cover, none of them was left out of the list (short of
// one hiding in padding).
template <typename Tuple>
constexpr std::size_t listed_size(std::size_t align) {
    return same_bits_detail::laid_out_size<Tuple>(
        align, std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

namespace same_bits_detail {
template <typename Tuple>
struct Values;
template <typename... T>
struct Values<std::tuple<const T&...>> {
    using type = std::tuple<T...>;
};
}  // namespace same_bits_detail

// A tuple of copies of what a std::tie of const members names.
template <typename Tie>
using ValuesOf = typename same_bits_detail::Values<Tie>::type;

// same_bits element by element over two tuples of the same types, held as values or as
// references.
template <typename A, typename B>
bool same_elements(const A& a, const B& b) {
    static_assert(std::tuple_size_v<A> == std::tuple_size_v<B>);
    return same_bits_detail::same_fields(a, b, std::make_index_sequence<std::tuple_size_v<A>>{});
}

// Holds for a record whose bit_fields() lists members that fill it as the compiler lays it out:
// a member left out of the list (short of one hiding in padding) makes it false.
template <same_bits_detail::Record T>
constexpr bool lists_every_member() {
    return listed_size<decltype(std::declval<const T&>().bit_fields())>(alignof(T)) == sizeof(T);
}

template <typename T>
bool same_bits(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, double>) {
        return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
    } else if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>) {
        return a == b;
    } else if constexpr (same_bits_detail::IsArray<T>::value) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!same_bits(a[i], b[i])) return false;
        }
        return true;
    } else {
        static_assert(same_bits_detail::Record<T>, "list the record's members in bit_fields()");
        return same_elements(a.bit_fields(), b.bit_fields());
    }
}

}  // namespace engine
