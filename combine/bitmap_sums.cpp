// Sums of bitmap lists: a copy of the list's first bitmap whose area in common with all
// the others holds the average or the clamped sum of the co-located samples, plain or
// weighted per bitmap.
#include "combine/combine.h"
#include "frame/scoped.h"

#include <cstring>

namespace {

enum SumKind { kAverage = 1, kSum = 2, kWeightedAverage = 3, kWeightedSum = 4 };

// One list bitmap as the worker reads it: the list's descriptor copy when it is stored
// top row first, else a private copy in that orientation. Copies are taken once per
// pixel block, so a bitmap listed twice is turned once.
struct SumInput {
    BitmapDescriptor listed;
    BitmapDescriptor *view;
    bool ownsCopy;
    RowAccessContext *context;
    uint8_t *row;
};

// Every list bitmap after the first, with what the worker holds of each; freed on every path.
struct SumInputs {
    KernelBuffer<SumInput> items;
    size_t count = 0;

    bool Allocate(size_t n) {
        items = AllocKernelArray<SumInput>(n);
        if (!items) return false;
        std::memset(static_cast<void *>(items.get()), 0, sizeof(SumInput) * std::max<size_t>(n, 1));
        count = n;
        return true;
    }
    SumInput &operator[](size_t k) { return items.get()[k]; }
    const SumInput &operator[](size_t k) const { return items.get()[k]; }
    ~SumInputs() {
        // Contexts first: a copy can serve several items.
        for (size_t k = 0; k < count; ++k) {
            SumInput &item = items.get()[k];
            if (item.row) FreeMemory(item.row);
            if (item.context) CloseRowAccess(item.context);
        }
        for (size_t k = 0; k < count; ++k)
            if (items.get()[k].ownsCopy) BitmapCopyFree()(items.get()[k].view);
    }
};

bool TopRowFirst(const BitmapDescriptor *bitmap) {
    return bitmap->orientation == 1 || bitmap->orientation == 0;
}

// Views in orientation 1 of every list bitmap after the first.
int32_t PrepareInputs(SumInputs *inputs) {
    for (size_t k = 0; k < inputs->count; ++k) {
        SumInput &item = (*inputs)[k];
        if (TopRowFirst(&item.listed)) {
            item.view = &item.listed;
            continue;
        }
        for (size_t j = 0; j < k && !item.view; ++j)
            if ((*inputs)[j].listed.data == item.listed.data && (*inputs)[j].ownsCopy)
                item.view = (*inputs)[j].view;
        if (item.view)
            continue;
        auto *copy = static_cast<BitmapDescriptor *>(AllocMemoryFlags(PX_DESCRIPTOR_SIZE, 1));
        if (!copy)
            return RES_NO_MEMORY;
        copy->size = PX_DESCRIPTOR_SIZE;
        const int32_t turned = ChangeBitmapOrientation(copy, &item.listed, PX_DESCRIPTOR_SIZE, 1, 7);
        if (turned != 1) {
            BitmapCopyFree()(copy);
            return turned;
        }
        item.view = copy;
        item.ownsCopy = true;
    }
    return 1;
}

// Working layout: one 16-bit grey channel when every bitmap is 12/16-bit grey data, three
// 16-bit channels when every one is 48 bits or more, else three 8-bit channels.
uint32_t SumMode(const BitmapDescriptor *destination, const SumInputs &inputs) {
    // Colour order 2 on a palette or colour depth is not grey data.
    auto deepGrey = [](const BitmapDescriptor *b) {
        return b->colorOrder == BITMAP_ORDER_GRAY && (b->bitsPerPixel == 12 || b->bitsPerPixel == 16);
    };
    bool grey = deepGrey(destination);
    bool deep = destination->bitsPerPixel >= 48;
    for (size_t k = 0; k < inputs.count; ++k) {
        grey = grey && deepGrey(inputs[k].view);
        deep = deep && inputs[k].view->bitsPerPixel >= 48;
    }
    if (grey) return ROW_ACCESS_WHOLE | ROW_ACCESS_GRAY16;
    if (deep) return ROW_ACCESS_WHOLE | ROW_ACCESS_BGR16;
    return ROW_ACCESS_WHOLE | ROW_ACCESS_NO_DEEP16 | ROW_ACCESS_BGR8;
}

// Plain division for sums that need 64 bits.
struct PlainDivider {
    uint64_t divisor;
    uint64_t Divide(uint64_t n) const { return n / divisor; }
};

// The samples [first, last) of the output row (which holds the destination's row, the
// list's first bitmap) combined with the co-located samples of the other rows, through an
// accumulator row of count values.
template <typename T, typename Acc, typename Divider>
void SumRow(T *output, T *const *rows, size_t others, int32_t first, int32_t last, SumKind kind,
            const uint32_t *weights, const Divider &divide, Acc *acc) {
    constexpr uint32_t kMax = sizeof(T) == 2 ? 65535u : 255u;
    const int32_t count = last - first;
    T *out = output + first;
    if (kind == kWeightedSum) {
        // Each term truncated on its own; the running sum saturates just above the
        // maximum, which gives the maximum as soon as it is passed.
        for (int32_t i = 0; i < count; ++i) acc[i] = (uint32_t{out[i]} * weights[0]) / 100u;
        for (size_t k = 0; k < others; ++k) {
            const T *in = rows[k] + first;
            const uint32_t w = weights[k + 1];
            for (int32_t i = 0; i < count; ++i) {
                const uint64_t s = static_cast<uint64_t>(acc[i]) + (uint32_t{in[i]} * w) / 100u;
                acc[i] = static_cast<Acc>(s > kMax ? kMax + 1 : s);
            }
        }
        for (int32_t i = 0; i < count; ++i) out[i] = static_cast<T>(acc[i] > kMax ? kMax : acc[i]);
        return;
    }
    for (int32_t i = 0; i < count; ++i) acc[i] = out[i];
    for (size_t k = 0; k < others; ++k) {
        const T *in = rows[k] + first;
        for (int32_t i = 0; i < count; ++i) acc[i] += in[i];
    }
    if (kind == kAverage) {
        for (int32_t i = 0; i < count; ++i) {
            const uint64_t mean = divide.Divide(acc[i]);
            out[i] = static_cast<T>(mean > kMax ? kMax : mean);
        }
    } else {
        for (int32_t i = 0; i < count; ++i) out[i] = static_cast<T>(acc[i] > kMax ? kMax : acc[i]);
    }
}

// Weighted average in double precision: the weighted sum times 1 / total, truncated.
template <typename T>
void SumRowWeightedAverage(T *output, T *const *rows, size_t others, int32_t first, int32_t last,
                           const uint32_t *weights, double inverseTotal, bool zeroTotal, double *acc) {
    constexpr double kMax = sizeof(T) == 2 ? 65535.0 : 255.0;
    const int32_t count = last - first;
    T *out = output + first;
    if (zeroTotal) {
        for (int32_t i = 0; i < count; ++i) out[i] = 0;
        return;
    }
    const double w0 = weights[0];
    for (int32_t i = 0; i < count; ++i) acc[i] = static_cast<double>(out[i]) * w0;
    for (size_t k = 0; k < others; ++k) {
        const T *in = rows[k] + first;
        const double w = weights[k + 1];
        for (int32_t i = 0; i < count; ++i) acc[i] += static_cast<double>(in[i]) * w;
    }
    for (int32_t i = 0; i < count; ++i) {
        const double v = acc[i] * inverseTotal;
        out[i] = static_cast<T>(v > kMax ? kMax : v);
    }
}

struct SumPlan {
    SumKind kind;
    const uint32_t *weights;
    double inverseTotal;
    bool zeroTotal;
};

template <typename T>
void SumOneRow(uint8_t *output, uint8_t *const *rows, size_t others, int32_t first, int32_t last,
               const SumPlan &plan, void *acc) {
    T *out = reinterpret_cast<T *>(output);
    T *const *in = reinterpret_cast<T *const *>(rows);
    if (plan.kind == kWeightedAverage) {
        SumRowWeightedAverage(out, in, others, first, last, plan.weights, plan.inverseTotal,
                              plan.zeroTotal, static_cast<double *>(acc));
    } else if (sizeof(T) == 2 && others + 1 > 65537) {
        // Sums of 16-bit samples of this many bitmaps need 64 bits.
        SumRow(out, in, others, first, last, plan.kind, plan.weights,
               PlainDivider{others + 1}, static_cast<uint64_t *>(acc));
    } else {
        SumRow(out, in, others, first, last, plan.kind, plan.weights,
               ExactDivider32(static_cast<uint32_t>(others + 1)), static_cast<uint32_t *>(acc));
    }
}

int32_t SumRows(BitmapDescriptor *destination, SumInputs &inputs, const SumPlan &plan) {
    const size_t others = inputs.count;
    const uint32_t mode = SumMode(destination, inputs);

    // Common area: the smallest size of all, cut to the destination's region bounds.
    int32_t left = 0, top = 0, right = destination->width, bottom = destination->height;
    for (size_t k = 0; k < others; ++k) {
        right = std::min(right, inputs[k].view->width);
        bottom = std::min(bottom, inputs[k].view->height);
    }
    if (BitmapHasRegion(destination)) {
        RECT bounds{};
        GetBitmapRegionBounds(destination, nullptr, &bounds);
        left = bounds.left;
        top = bounds.top;
        right = std::min(right, bounds.right);
        bottom = std::min(bottom, bounds.bottom);
    }

    RowAccessPtr destinationContext;
    int32_t result = OpenScopedRowAccess(destination, mode, &destinationContext);
    if (result != 1)
        return result;
    for (size_t k = 0; k < others; ++k) {
        result = OpenRowAccess(inputs[k].view, &inputs[k].context, mode);
        if (result != 1) {
            inputs[k].context = nullptr;
            return result;
        }
    }

    const int32_t channels = static_cast<int32_t>(GetRowWorkChannels(destinationContext.get()));
    const bool sixteen = GetRowWorkBitsPerChannel(destinationContext.get()) == 16;
    KernelBuffer<uint8_t> output(static_cast<uint8_t *>(AllocRowBuffer(destinationContext.get())));
    auto rowPointers = AllocKernelArray<uint8_t *>(others);
    if (!output || !rowPointers)
        return RES_NO_MEMORY;
    for (size_t k = 0; k < others; ++k) {
        inputs[k].row = static_cast<uint8_t *>(AllocRowBuffer(inputs[k].context));
        if (!inputs[k].row)
            return RES_NO_MEMORY;
        rowPointers.get()[k] = inputs[k].row;
    }

    const int32_t first = right > left ? left * channels : 0;
    const int32_t last = right > left ? right * channels : 0;
    const size_t samples = static_cast<size_t>(last - first);
    auto acc = AllocKernelArray<uint64_t>(samples);
    if (!acc)
        return RES_NO_MEMORY;

    const RECT rows{0, top, 0, std::max(top, bottom)};
    result = InitRectRowProgressFull(destinationContext.get(), &rows, destination);
    if (result != 1)
        return result;

    for (int32_t y = top; y < bottom; ++y) {
        result = ReadRow(destinationContext.get(), output.get(), y, nullptr, nullptr);
        if (result != 1)
            return result;
        for (size_t k = 0; k < others; ++k) {
            result = ReadRow(inputs[k].context, inputs[k].row, y, nullptr, nullptr);
            if (result != 1)
                return result;
        }
        if (samples > 0) {
            if (sixteen)
                SumOneRow<uint16_t>(output.get(), rowPointers.get(), others, first, last, plan, acc.get());
            else
                SumOneRow<uint8_t>(output.get(), rowPointers.get(), others, first, last, plan, acc.get());
        }
        result = WriteRow(destinationContext.get(), output.get(), y, nullptr, 0);
        if (result != 1)
            return result;
    }
    MarkBitmapModified(destination);
    return 1;
}

// The worker: the destination (a fresh copy of the first list bitmap) and the list's other
// bitmaps; flags already decided. The destination is worked stored top row first.
int32_t SumBitmapsImpl(BitmapDescriptor *destination, SumInputs &inputs, const SumPlan &plan) {
    const int32_t result = PrepareInputs(&inputs);
    if (result != 1)
        return result;
    return WorkInOrientation(destination, 1,
                             [&](BitmapDescriptor *target) { return SumRows(target, inputs, plan); });
}

// Flags of the plain form: 1 and 2; of the weighted form also 3 and 4, which fall back to
// 1 and 2 without weights. 0 for anything else.
int32_t DecideSumKind(uint32_t flags, bool weightedForm, const uint32_t *weights) {
    if (flags == kAverage || flags == kSum)
        return static_cast<int32_t>(flags);
    if (!weightedForm || (flags != kWeightedAverage && flags != kWeightedSum))
        return 0;
    if (!weights)
        return flags == kWeightedAverage ? kAverage : kSum;
    return static_cast<int32_t>(flags);
}

int32_t AddBitmapsCommon(BitmapDescriptor *destination, uint32_t descriptorSize, BitmapList list,
                         const uint32_t *weights, uint32_t flags, bool weightedForm) {
    if (!destination)
        return RES_NULL_POINTER;
    if (descriptorSize != PX_DESCRIPTOR_SIZE)
        return RES_INVALID_STRUCT_SIZE;
    destination->size = PX_DESCRIPTOR_SIZE;

    uint32_t count = 0;
    int32_t result = GetBitmapListCount(list, &count);
    if (result != 1)
        return result;
    if (count == 0)
        return RES_INVALID_PARAMETER;

    BitmapDescriptor firstItem{};
    result = GetBitmapListItem(list, 0, &firstItem, PX_DESCRIPTOR_SIZE);
    if (result != 1)
        return result;
    SumInputs inputs;
    if (!inputs.Allocate(count - 1))
        return RES_NO_MEMORY;
    for (uint32_t k = 1; k < count; ++k) {
        result = GetBitmapListItem(list, static_cast<int32_t>(k), &inputs[k - 1].listed, PX_DESCRIPTOR_SIZE);
        if (result != 1)
            return result;
    }
    bool shared = false;
    if ((destination->flags & BITMAP_FLAG_ALLOCATED) && destination->data) {
        shared = destination->data == firstItem.data;
        for (uint32_t k = 0; k + 1 < count; ++k)
            shared = shared || destination->data == inputs[k].listed.data;
    }

    // The copy is taken before the destination's old bitmap goes: when the destination is
    // a view of a list member, those pixels belong to the list and stay.
    BitmapDescriptor fresh{};
    InitBitmap(&fresh, PX_DESCRIPTOR_SIZE, 0, 0, 0);
    const int32_t copied = CopyBitmap(&fresh, &firstItem, PX_DESCRIPTOR_SIZE);
    if ((destination->flags & BITMAP_FLAG_ALLOCATED) && !shared)
        FreeBitmap(destination);
    InitBitmap(destination, PX_DESCRIPTOR_SIZE, 0, 0, 0);
    if (copied != 1)
        return copied;
    *destination = fresh;

    const int32_t kind = DecideSumKind(flags, weightedForm, weights);
    if (kind == 0) {
        result = RES_INVALID_PARAMETER;
    } else {
        SumPlan plan{static_cast<SumKind>(kind), weights, 0.0, false};
        if (kind == kWeightedAverage) {
            uint32_t total = 0; // unsigned 32-bit, as the weights are
            for (uint32_t k = 0; k < count; ++k) total += weights[k];
            plan.zeroTotal = total == 0;
            plan.inverseTotal = plan.zeroTotal ? 0.0 : 1.0 / static_cast<double>(total);
        }
        result = SumBitmapsImpl(destination, inputs, plan);
    }
    if (result != 1) {
        if (destination->flags & BITMAP_FLAG_ALLOCATED)
            FreeBitmap(destination);
        InitBitmap(destination, PX_DESCRIPTOR_SIZE, 0, 0, 0);
    }
    return result;
}

} // namespace

PX_EXPORT int32_t PXAPI PX_AddBitmaps(BitmapDescriptor *destination, uint32_t descriptorSize,
                                      BitmapList list, uint32_t flags) {
    return AddBitmapsCommon(destination, descriptorSize, list, nullptr, flags, false);
}

PX_EXPORT int32_t PXAPI PX_AddWeightedBitmaps(BitmapDescriptor *destination, uint32_t descriptorSize,
                                              BitmapList list, const uint32_t *weights,
                                              uint32_t flags) {
    return AddBitmapsCommon(destination, descriptorSize, list, weights, flags, true);
}
