// Random calls of the library's exports through a table keyed by export name. Each
// family registers its exports in its own <family>_calls.cpp with PXF_CALL; the
// arguments are made from their C types, steered by one hint per argument (the stated
// limits of a number, the entry count of an array).
#pragma once

#include "pxproc.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace pxfuzz {

// Small deterministic generator (splitmix64); one per call, seeded from (seed, call).
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint64_t Next();
    uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Next() % n); }
    int64_t Between(int64_t low, int64_t high);  // inclusive
    bool Percent(uint32_t p) { return Below(100) < p; }

private:
    uint64_t state_;
};

// How one argument is made. Numbers: edge values (0, 1, -1, the type's ends, the stated
// limits and one past them) or a value inside the limits. Pointers: `count` entries, or as
// many as the value of argument `countOf`, or a built-in selector value cast to a pointer.
struct Arg {
    enum Kind { Auto, Range, Bounded, Array, Selector };
    Kind kind = Auto;
    int64_t low = 0, high = 0;
    uint32_t count = 1;
    int countOf = -1;
};
inline Arg Any() { return {}; }
inline Arg R(int64_t low, int64_t high) { return {Arg::Range, low, high, 1, -1}; }
// A number whose work grows with it (a radius, a window): its edges stay near its limits.
inline Arg B(int64_t low, int64_t high) { return {Arg::Bounded, low, high, 1, -1}; }
inline Arg N(uint32_t count) { return {Arg::Array, 0, 0, count, -1}; }
inline Arg CountOf(int argument) { return {Arg::Array, 0, 0, 1, argument}; }
inline Arg Sel(int64_t low, int64_t high) { return {Arg::Selector, low, high, 1, -1}; }

// Owns a descriptor of the kernel; frees what it holds at the end of the call.
struct Owned {
    BitmapDescriptor descriptor{};
    bool made = false;  // holds a bitmap the driver built
};

// One call: its generator, the bitmaps it was given, the blocks its arguments point to,
// and the call as text for a reproduction.
struct Call {
    explicit Call(uint64_t seed) : rng(seed) {}
    Rng rng;
    bool sane = false;                    // arguments inside their stated limits, no nulls
    std::vector<std::unique_ptr<Owned>> bitmaps;  // [0] is the first bitmap argument
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<BitmapList> lists;
    std::vector<std::string> args;
    size_t handed = 0;                    // bitmaps given to arguments so far
    bool stopped = false;                 // the status callback stopped the call
    std::function<void(bool)> making;     // told before (true) and after making the arguments

    BitmapDescriptor *NextBitmap();       // the first, then further ones
    void *Block(size_t bytes);            // exactly `bytes`, random content
    ~Call();
};

// The bitmap a call starts from, as text.
std::string Describe(const BitmapDescriptor &b);
// A random bitmap (every stored depth, colour order and orientation, palettes, regions).
void MakeRandomBitmap(Rng &rng, BitmapDescriptor *b, bool sane, const BitmapDescriptor *like);

// ---- making one argument -------------------------------------------------------------
int64_t EdgeOrRange(Rng &rng, const Arg &hint, int64_t typeLow, int64_t typeHigh, bool sane);

template <typename T>
void MakeNumber(Call &c, T &value, const Arg &hint) {
    using L = std::numeric_limits<T>;
    value = static_cast<T>(EdgeOrRange(c.rng, hint, static_cast<int64_t>(L::min()),
                                       static_cast<int64_t>(std::min<uint64_t>(L::max(), INT64_MAX)), c.sane));
    c.args.push_back(std::to_string(value));
}

// Records and arrays of plain entries; specialised below for the records that carry
// their own lengths.
template <typename T>
T *MakeEntries(Call &c, size_t count) {
    const size_t bytes = sizeof(T) * count;
    auto *entries = static_cast<T *>(c.Block(bytes == 0 ? 0 : bytes));
    if constexpr (requires(T t) { t.structSize; }) {
        for (size_t i = 0; i < count; ++i)
            entries[i].structSize = c.sane || c.rng.Percent(85) ? static_cast<uint32_t>(sizeof(T)) : c.rng.Below(64);
    }
    if constexpr (requires(T t) { t.size; }) {
        for (size_t i = 0; i < count; ++i) {
            const uint32_t r = c.rng.Below(20);
            entries[i].size = c.sane || r < 16 ? static_cast<uint32_t>(sizeof(T))
                                               : (r == 16 ? 0u : r == 17 ? uint32_t(sizeof(T)) - 4 : uint32_t(sizeof(T)) + 4);
        }
    }
    return entries;
}

UserFilterKernel *MakeUserKernel(Call &c);
BinaryFilterKernel *MakeBinaryKernel(Call &c);
SpatialFilterKernel *MakeSpatialKernel(Call &c);
ColorPlaneBitmaps *MakePlanes(Call &c, bool inputs);
const uint8_t *const *MakeToneTables(Call &c);
BitmapList MakeList(Call &c);
BumpMapOptions *MakeBumpMapOptions(Call &c);
FunctionalLightOptions *MakeFunctionalLightOptions(Call &c);
RegMarkSearchOptions *MakeRegMarkSearchOptions(Call &c, size_t count);

template <typename P>
void MakePointer(Call &c, P *&out, const Arg &hint, const int64_t *numbers) {
    using T = std::remove_cv_t<P>;
    if (!c.sane && c.rng.Percent(3)) {
        out = nullptr;
        c.args.push_back("null");
        return;
    }
    if constexpr (std::is_same_v<T, BitmapDescriptor>) {
        out = c.NextBitmap();
        c.args.push_back(out ? "bitmap " + std::to_string(c.bitmaps.size() - 1) : "null");
        return;
    } else if constexpr (std::is_same_v<T, const uint8_t *>) {
        out = MakeToneTables(c);
        c.args.push_back("tone tables");
        return;
    } else if constexpr (std::is_same_v<T, void>) {
        out = c.Block(64);
        c.args.push_back("block");
        return;
    } else {
        if (hint.kind == Arg::Selector && c.rng.Percent(50)) {
            const int64_t value = c.rng.Between(hint.low, hint.high);
            out = reinterpret_cast<P *>(static_cast<uintptr_t>(value));
            c.args.push_back("selector " + std::to_string(value));
            return;
        }
        if constexpr (std::is_same_v<T, UserFilterKernel>) {
            out = MakeUserKernel(c);
        } else if constexpr (std::is_same_v<T, BinaryFilterKernel>) {
            out = MakeBinaryKernel(c);
        } else if constexpr (std::is_same_v<T, SpatialFilterKernel>) {
            out = MakeSpatialKernel(c);
        } else if constexpr (std::is_same_v<T, ColorPlaneBitmaps>) {
            out = MakePlanes(c, hint.count != 0);
        } else if constexpr (std::is_same_v<T, BumpMapOptions>) {
            out = MakeBumpMapOptions(c);
        } else if constexpr (std::is_same_v<T, FunctionalLightOptions>) {
            out = MakeFunctionalLightOptions(c);
        } else {
            size_t count = hint.count;
            if (hint.countOf >= 0) {
                const int64_t n = numbers[hint.countOf];
                    count = n < 0 ? 0 : static_cast<size_t>(n);
            }
            if constexpr (std::is_same_v<T, RegMarkSearchOptions>)
                out = MakeRegMarkSearchOptions(c, count);
            else
                out = MakeEntries<T>(c, count);
            c.args.push_back(std::to_string(count) + " x " + std::to_string(sizeof(T)) + " bytes");
            return;
        }
        c.args.push_back("record");
    }
}

inline void MakeValue(Call &c, BitmapList &list, const Arg &, const int64_t *) {
    list = MakeList(c);
    c.args.push_back("list");
}

// Numbers first (so that arrays can take their counts), then pointers.
double MakeReal(Rng &rng, const Arg &hint, bool sane);

template <typename T>
void MakeFirst(Call &c, T &value, const Arg &hint, int64_t *number) {
    if constexpr (std::is_integral_v<T>) {
        MakeNumber(c, value, hint);
        *number = static_cast<int64_t>(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        value = static_cast<T>(MakeReal(c.rng, hint, c.sane));
        c.args.push_back(std::to_string(value));
    } else {
        c.args.push_back("");
    }
}
template <typename T>
void MakeSecond(Call &c, T &value, const Arg &hint, const int64_t *numbers, size_t index) {
    if constexpr (std::is_pointer_v<T>) {
        const size_t before = c.args.size();
        if constexpr (std::is_same_v<T, BitmapList>)
            MakeValue(c, value, hint, numbers);
        else
            MakePointer(c, value, hint, numbers);
        c.args[index] = c.args.back();
        c.args.resize(before);
    }
}

// A count that an array argument takes its length from stays within what a caller could
// hold: beyond 2^20 it becomes one past its stated limit (or 2^20).
template <typename T>
void HonestCount(Call &c, T &value, size_t index, const std::vector<Arg> &hints, int64_t *numbers) {
    if constexpr (std::is_integral_v<T>) {
        for (const Arg &h : hints) {
            if (h.countOf != static_cast<int>(index) || numbers[index] <= (1 << 20)) continue;
            const Arg &own = hints[index];
            const int64_t past = own.kind == Arg::Range ? own.high + 1 : (1 << 20);
            numbers[index] = std::min<int64_t>(past, 1 << 20);
            value = static_cast<T>(numbers[index]);
            c.args[index] = std::to_string(value);
        }
    }
}

template <typename F>
struct Adapter;

template <typename... A>
struct Adapter<int32_t (*)(A...)> {
    using Fn = int32_t (*)(A...);
    static std::function<int32_t(Call &)> Make(Fn fn, std::vector<Arg> hints) {
        hints.resize(sizeof...(A));
        return [fn, hints](Call &c) { return Invoke(fn, hints, c, std::index_sequence_for<A...>{}); };
    }
    template <size_t... I>
    static int32_t Invoke(Fn fn, const std::vector<Arg> &hints, Call &c, std::index_sequence<I...>) {
        std::tuple<A...> values{};
        int64_t numbers[sizeof...(A) + 1] = {};
        if (c.making) c.making(true);
        (MakeFirst(c, std::get<I>(values), hints[I], &numbers[I]), ...);
        (HonestCount(c, std::get<I>(values), I, hints, numbers), ...);
        (MakeSecond(c, std::get<I>(values), hints[I], numbers, I), ...);
        if (c.making) c.making(false);
        return fn(std::get<I>(values)...);
    }
};

// What the driver checks beyond the answer.
enum : uint32_t {
    WRITES_INSIDE_REGION = 1,  // pixels outside the first bitmap's region stay as they were
    FIRST_IS_RESULT = 2,       // the first bitmap argument is an empty descriptor to fill
    MAY_ANSWER_ZERO = 4,       // 0 is a specified answer (a context that cannot be opened)
    OUTPUT_BITMAPS = 16,       // bitmaps after the first are results: freed or replaced by the call
    TURNS_IN_PLACE = 8,        // still turns the caller's bitmap in place: out of the allocation
                               // sweep, and a stopped or failed call may change any pixel
    ONE_BIT_PAGES = 32,        // works on 1-bit pages: the first bitmap is mostly 1 bit, and the
                               // allocation sweep runs on 1-bit pages
};

struct Entry {
    std::string name;
    std::function<int32_t(Call &)> call;
    uint32_t checks = 0;
};

std::vector<Entry> &Table();
int Register(Entry entry);

// A call with an argument at the far end of what its operation accepts, on a tiny bitmap:
// its cost must follow the bitmap, not the argument. Fuzz.ArgumentsAtTheirLimits runs
// each one under the random calls' time limit. `run` builds its own bitmaps, frees them
// and answers the operation's result.
struct LimitCase {
    std::string name;
    std::function<int32_t()> run;
};
std::vector<LimitCase> &LimitCases();
int RegisterLimitCase(const char *name, std::function<int32_t()> run);

}  // namespace pxfuzz

#define PXF_JOIN2(a, b) a##b
#define PXF_JOIN(a, b) PXF_JOIN2(a, b)
// Registers the export `fn` with its argument hints and the checks that hold for it.
#define PXF_CALL(fn, checks, ...)                                                                            \
    static const int PXF_JOIN(pxfRegistered, __LINE__) = ::pxfuzz::Register(                               \
        {#fn, ::pxfuzz::Adapter<decltype(&fn)>::Make(&fn, std::vector<::pxfuzz::Arg>{__VA_ARGS__}), checks})
// Registers a limit case: PXF_LIMIT_CASE("Gaussian radius INT32_MAX on 8 x 26") { ... return result; }
#define PXF_LIMIT_CASE(name)                                                                                 \
    static int32_t PXF_JOIN(pxfLimitCase, __LINE__)();                                                     \
    static const int PXF_JOIN(pxfLimitRegistered, __LINE__) =                                              \
        ::pxfuzz::RegisterLimitCase(name, &PXF_JOIN(pxfLimitCase, __LINE__));                              \
    static int32_t PXF_JOIN(pxfLimitCase, __LINE__)()
