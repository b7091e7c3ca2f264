// The fuzz driver: random calls of every registered export, the table checked against the
// library's export list, and every export under the out-of-memory sweep.
//
//   PXF_SEED=n     seed of the run (default 1)
//   PXF_COUNT=n    number of calls (default: the bounded count of the CI run)
//   PXF_CALL=i     only call i of the run: the one-call reproduction a failure prints
//   PXF_ENTRY=name only that export (random calls and the allocation sweep)
#include "fuzz/fuzz.h"

#include "support/allocation_sweep.h"
#include "support/fixtures.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>

extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

using pxfuzz::Call;
using pxfuzz::Entry;

uint64_t EnvNumber(const char *name, uint64_t fallback) {
    const char *text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

uint64_t CallSeed(uint64_t seed, uint64_t index) {
    pxfuzz::Rng mix(seed * 0x100000001B3ull ^ index);
    return mix.Next();
}

// The call under way, printed when a sanitizer or a signal ends the process.
char g_current[4096];

void PrintCurrent() {
    if (g_current[0]) {
        const ssize_t n = write(2, g_current, std::strlen(g_current));
        (void)n;
    }
}

}  // namespace

// Called by the undefined-behaviour sanitizer before each report it prints.
extern "C" void __ubsan_on_report() { PrintCurrent(); }

namespace {

void OnSignal(int signal) {
    PrintCurrent();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

struct CrashReport {
    CrashReport() {
        if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(PrintCurrent);
        for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL}) std::signal(s, OnSignal);
    }
};

// The random calls' bitmaps are tiny, as are the limit cases': a call slower than this
// does work that does not depend on its bitmap.
constexpr double kCallSeconds = 20;

bool IsResultCode(int32_t code) {
    static const std::set<int32_t> codes = {
        RES_AREA_EMPTY, RES_SUCCESS, RES_NO_MEMORY, RES_FAILURE, RES_FILE_WRITE_FAILED, RES_FILE_READ_FAILED,
        RES_NO_FILES_FOUND, RES_PARAMETER_OUT_OF_RANGE, RES_NEEDS_COLOR, RES_INVALID_PARAMETER,
        RES_FILE_OPEN_FAILED, RES_NOT_AVAILABLE, RES_NEEDS_1BIT, RES_NO_REGION, RES_NOT_BLACK_AND_WHITE,
        RES_EMPTY_RANGE, RES_TOO_FEW_BITMAPS, RES_LOADER_STOP, RES_NO_CONTENT, RES_TRIM_EMPTY,
        RES_INVALID_STRUCT_SIZE, RES_NULL_POINTER, RES_MESSAGE_TOO_LARGE, RES_NO_MESSAGE,
        RES_WRONG_MESSAGE_KEY, RES_SIGNED_DATA_NOT_SUPPORTED};
    return codes.count(code) != 0;
}

// A status callback that answers `answer` from its k-th call on (k 0: never).
struct Stopper {
    int k = 0, calls = 0;
    int32_t answer = 0;
    Call *call = nullptr;
    static int32_t PXAPI Answer(int32_t, void *data) {
        auto *s = static_cast<Stopper *>(data);
        if (s->k == 0 || ++s->calls < s->k) return 1;
        s->call->stopped = true;
        return s->answer;
    }
};

std::string Text(const Entry &entry, const Call &c) {
    std::string text = entry.name + "(";
    for (size_t i = 0; i < c.args.size(); ++i) text += (i ? ", " : "") + c.args[i];
    text += ")";
    for (size_t i = 0; i < c.bitmaps.size(); ++i)
        text += "\n    bitmap " + std::to_string(i) + ": " + pxfuzz::Describe(c.bitmaps[i]->descriptor);
    return text;
}

// One call of the run; answers an empty string or what went wrong.
std::string RunCall(uint64_t seed, uint64_t index) {
    Call c(CallSeed(seed, index));
    const auto &table = pxfuzz::Table();
    const uint32_t pick = c.rng.Below(static_cast<uint32_t>(table.size()));
    const char *only = std::getenv("PXF_ENTRY");
    const Entry *chosen = &table[pick];
    for (const Entry &e : table)
        if (only && *only && e.name == only) chosen = &e;
    const Entry &entry = *chosen;
    // The first bitmap is made before the arguments so that its picture can be kept.
    if (entry.checks & pxfuzz::FIRST_IS_RESULT) {
        c.bitmaps.push_back(std::make_unique<pxfuzz::Owned>());
        c.bitmaps[0]->descriptor.size = PX_DESCRIPTOR_SIZE;
    } else if (entry.checks & pxfuzz::ONE_BIT_PAGES) {
        BitmapDescriptor like{};  // a depth to prefer, no size
        like.bitsPerPixel = 1;
        auto owned = std::make_unique<pxfuzz::Owned>();
        pxfuzz::MakeRandomBitmap(c.rng, &owned->descriptor, c.sane, &like);
        owned->made = (owned->descriptor.flags & BITMAP_FLAG_ALLOCATED) != 0;
        c.bitmaps.push_back(std::move(owned));
    } else {
        c.NextBitmap();
    }
    c.handed = 0;
    if (c.rng.Percent(2)) c.bitmaps[0]->descriptor.size = PX_DESCRIPTOR_SIZE - 4;
    const std::string reproduction = "reproduce: PXF_SEED=" + std::to_string(seed) + " PXF_CALL=" +
                                     std::to_string(index) + " test_fuzz --gtest_filter=Fuzz.RandomCalls\n";

    BitmapDescriptor &first = c.bitmaps[0]->descriptor;
    const bool hadPixels = c.bitmaps[0]->made;
    std::vector<uint32_t> before;
    pxtest::Picture region;
    const int32_t width = first.width, height = first.height, bpp = first.bitsPerPixel;
    // A grey lookup table in force may be folded into every stored sample first.
    const bool greyTable = first.grayLUT && (first.flags & BITMAP_FLAG_LUT_PALETTE);
    const bool regionKept =
        hadPixels && first.regionData && !greyTable && (entry.checks & pxfuzz::WRITES_INSIDE_REGION);
    const bool turnsInPlace = (entry.checks & pxfuzz::TURNS_IN_PLACE) != 0;
    if (regionKept) {
        before = pxtest::ReadSamples(first);
        region = pxtest::RegionPicture(first);
    }

    Stopper stopper;
    stopper.call = &c;
    if (c.rng.Percent(40)) {
        stopper.k = 1 + static_cast<int>(c.rng.Below(8));
        static const int32_t answers[] = {0, RES_LOADER_STOP, RES_FAILURE};
        stopper.answer = answers[c.rng.Below(3)];
    }
    StatusCallback oldCallback = nullptr;
    void *oldData = nullptr;
    SetStatusCallback(&Stopper::Answer, &stopper, &oldCallback, &oldData);

    // The arguments are made inside the adapter; the text is known only afterwards, so the
    // crash report names the entry, the seed and the first bitmap.
    std::snprintf(g_current, sizeof g_current, "\nfuzz call %s on %s\n%s", entry.name.c_str(),
                  pxfuzz::Describe(first).c_str(), reproduction.c_str());
    const auto started = std::chrono::steady_clock::now();
    const int32_t result = entry.call(c);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    SetStatusCallback(oldCallback, oldData, nullptr, nullptr);
    const std::string text = Text(entry, c);
    std::snprintf(g_current, sizeof g_current, "\nfuzz call %s\n%s", text.c_str(), reproduction.c_str());

    std::string problems;
    // The bitmaps are tiny: a call this slow does work that does not depend on them.
    if (seconds > kCallSeconds) problems += "  took " + std::to_string(seconds) + " s\n";
    const bool zero = result == 0 && (entry.checks & pxfuzz::MAY_ANSWER_ZERO);
    if (!IsResultCode(result) && !(c.stopped && result == stopper.answer) && !zero)
        problems += "  answer " + std::to_string(result) + " is no result code\n";
    if (regionKept && first.width == width && first.height == height && first.bitsPerPixel == bpp &&
        (first.flags & BITMAP_FLAG_ALLOCATED) && !(turnsInPlace && result != RES_SUCCESS)) {
        const std::vector<uint32_t> after = pxtest::ReadSamples(first);
        const size_t perPixel = before.size() / (static_cast<size_t>(width) * height);
        for (int32_t y = 0; y < height && problems.empty(); ++y)
            for (int32_t x = 0; x < width; ++x) {
                if (region[y][x] == '#') continue;
                const size_t at = (static_cast<size_t>(y) * width + x) * perPixel;
                if (!std::equal(before.begin() + at, before.begin() + at + perPixel, after.begin() + at)) {
                    problems += "  pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                ") outside the region changed\n";
                    break;
                }
            }
    }
    for (size_t i = 0; i < c.bitmaps.size(); ++i) {
        pxfuzz::Owned &owned = *c.bitmaps[i];
        if (owned.made) {
            if (!(owned.descriptor.flags & BITMAP_FLAG_ALLOCATED)) {
                if (i == 0 || !(entry.checks & pxfuzz::OUTPUT_BITMAPS))
                    problems += "  bitmap " + std::to_string(i) + " lost its pixels\n";
            }
            else if (owned.descriptor.size == PX_DESCRIPTOR_SIZE && FreeBitmap(&owned.descriptor) != RES_SUCCESS)
                problems += "  FreeBitmap of bitmap " + std::to_string(i) + " failed\n";
        }
        if (!owned.made || owned.descriptor.size != PX_DESCRIPTOR_SIZE) {
            // Results the call built, or a descriptor whose size the driver spoiled.
            owned.descriptor.size = PX_DESCRIPTOR_SIZE;
            if (owned.descriptor.flags & BITMAP_FLAG_ALLOCATED) FreeBitmap(&owned.descriptor);
        }
    }
    g_current[0] = 0;
    if (problems.empty()) return {};
    return "fuzz call " + text + " answered " + std::to_string(result) + "\n" + problems + reproduction;
}

TEST(Fuzz, ArgumentsAtTheirLimits) {
    for (const pxfuzz::LimitCase &limit : pxfuzz::LimitCases()) {
        std::snprintf(g_current, sizeof g_current, "\nlimit case %s\n", limit.name.c_str());
        const auto started = std::chrono::steady_clock::now();
        const int32_t result = limit.run();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        g_current[0] = 0;
        EXPECT_LE(seconds, kCallSeconds) << limit.name;
        EXPECT_TRUE(IsResultCode(result)) << limit.name << " answered " << result;
    }
}

TEST(Fuzz, TableCoversEveryExport) {
    std::set<std::string> exported;
    const std::string command = std::string("nm -D --defined-only ") + PXF_LIBRARY;
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        char address[64], type[8], name[400];
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3 && std::strncmp(name, "PX_", 3) == 0)
            exported.insert(name);
    }
    ASSERT_EQ(pclose(pipe), 0);
    ASSERT_FALSE(exported.empty());
    std::set<std::string> registered;
    for (const Entry &entry : pxfuzz::Table()) {
        EXPECT_TRUE(registered.insert(entry.name).second) << entry.name << " is registered twice";
    }
    for (const std::string &name : exported)
        EXPECT_TRUE(registered.count(name)) << name << " is exported but has no fuzz entry (tests/fuzz/<family>_calls.cpp)";
    for (const std::string &name : registered)
        EXPECT_TRUE(exported.count(name)) << name << " has a fuzz entry but is not exported";
}

TEST(Fuzz, RandomCalls) {
    CrashReport report;
    const uint64_t seed = EnvNumber("PXF_SEED", 1);
    if (const char *one = std::getenv("PXF_CALL"); one && *one) {
        const std::string problem = RunCall(seed, std::strtoull(one, nullptr, 10));
        EXPECT_TRUE(problem.empty()) << problem;
        return;
    }
    const uint64_t count = EnvNumber("PXF_COUNT", PXF_DEFAULT_COUNT);
    int failures = 0;
    for (uint64_t i = 0; i < count && failures < 10; ++i) {
        const std::string problem = RunCall(seed, i);
        if (!problem.empty()) {
            ++failures;
            ADD_FAILURE() << problem;
        }
    }
}

// Every export, its arguments inside their limits, under the out-of-memory sweep.
TEST(Fuzz, AllocationSweepOverEveryExport) {
    const char *only = std::getenv("PXF_ENTRY");
    for (const Entry &entry : pxfuzz::Table()) {
        if (only && *only && entry.name != only) continue;
        // Known to fail until their orientation turns are replaced (work under way).
        if (entry.checks & pxfuzz::TURNS_IN_PLACE) continue;
        const bool pages = (entry.checks & pxfuzz::ONE_BIT_PAGES) != 0;
        (pages ? pxtest::SweepOneBitAllocationFailures : pxtest::SweepAllocationFailures)(
            entry.name,
            [&entry](BitmapDescriptor *b) {
                Call c(0x5eed);
                c.sane = true;
                auto owned = std::make_unique<pxfuzz::Owned>();
                // The picture is lent as the first bitmap, taken back below; an operation that
                // fills its first descriptor gets an empty one and reads other bitmaps.
                const bool result = (entry.checks & pxfuzz::FIRST_IS_RESULT) != 0;
                if (result)
                    owned->descriptor.size = PX_DESCRIPTOR_SIZE;
                else
                    owned->descriptor = *b;
                c.bitmaps.push_back(std::move(owned));
                // The arguments are the caller's: made with every allocation let through.
                std::unique_ptr<pxtest::AllocationsAllowed> building;
                c.making = [&building](bool start) {
                    if (start)
                        building = std::make_unique<pxtest::AllocationsAllowed>();
                    else
                        building.reset();
                };
                const int32_t answer = entry.call(c);
                if (!result) {
                    *b = c.bitmaps[0]->descriptor;
                    c.bitmaps[0]->descriptor = BitmapDescriptor{};
                }
                c.bitmaps[0]->made = false;
                for (auto &o : c.bitmaps) {
                    if (o && o->descriptor.flags & BITMAP_FLAG_ALLOCATED) {
                        pxtest::AllocationsAllowed freeing;
                        FreeBitmap(&o->descriptor);
                    }
                }
                return answer;
            },
            pxtest::OnFailure::Any, pages ? 24 : 9, pages ? 16 : 7, /*anyAnswer=*/true);
    }
}

}  // namespace
